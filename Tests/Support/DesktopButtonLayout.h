#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QStyleFactory>

namespace corvane::test {

// The program's running style with the button layout of one desktop's dialogs (Windows and KDE answer
// first, GNOME keeps everything first). Header only: only the window's test programs have widgets.
class DesktopButtonLayout : public QProxyStyle {
public:
    explicit DesktopButtonLayout(QDialogButtonBox::ButtonLayout layout)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), m_layout(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        return hint == SH_DialogButtonLayout ? int(m_layout)
                                             : QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    QDialogButtonBox::ButtonLayout m_layout;
};

} // namespace corvane::test
