#pragma once

#include "Kit/ThemedWidget.h"

#include <optional>

class QLabel;

namespace corvane {

// A titled control with an optional caption below it.
class CorvaneFormField : public ThemedWidget {
    Q_OBJECT
public:
    CorvaneFormField(const QString& title, const std::optional<QString>& caption, QWidget* content,
                     QWidget* parent = nullptr);

protected:
    void applyTheme(bool dark) override;

private:
    QLabel* m_title;
    QLabel* m_caption = nullptr;
};

} // namespace corvane
