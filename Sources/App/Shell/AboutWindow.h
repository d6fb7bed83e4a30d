#pragma once

#include <QWidget>

namespace corvane {

// The About window: the program and the build it runs. One exists at a time; the application keeps it.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);
};

} // namespace corvane
