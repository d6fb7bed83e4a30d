#pragma once

#include "Kit/ThemedWidget.h"

#include <QAbstractButton>
#include <QList>

namespace corvane {

// One segment of a picker: its symbol (none for the navigator), its title and the underline that marks
// the chosen one.
class InspectorSegmentButton : public QAbstractButton {
    Q_OBJECT

public:
    InspectorSegmentButton(const QString& title, const QString& symbol, double cornerRadius,
                           double borderOpacity, QWidget* parent = nullptr);
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    double m_cornerRadius;
    double m_borderOpacity;
    bool m_chosen = false;
};

// A row of segments on a rounded surface, exactly one chosen: the inspector's tab row and the git tab's
// navigator row.
class InspectorSegmentedPicker : public ThemedWidget {
    Q_OBJECT

public:
    struct Segment {
        QString objectName;
        QString title;
        QString symbol;
    };
    InspectorSegmentedPicker(const QList<Segment>& segments, double segmentRadius, double borderOpacity,
                             QWidget* parent = nullptr);

    void setChosenIndex(int index);
    int chosenIndex() const { return m_chosen; }
    InspectorSegmentButton* segment(int index) const { return m_buttons.value(index); }

signals:
    void segmentClicked(int index);

protected:
    void applyTheme(bool dark) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<InspectorSegmentButton*> m_buttons;
    int m_chosen = -1;
};

} // namespace corvane
