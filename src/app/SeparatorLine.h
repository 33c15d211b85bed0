#pragma once
#include <QColor>
#include <QWidget>

// A horizontal line one pixel high, set by its two end points like a drawn line:
// it covers x1 up to but not including x2.
class SeparatorLine : public QWidget {
public:
    SeparatorLine(const QColor &colour, QWidget *parent);
    void setEnds(int x1, double y, int x2);
    void setRightEnd(int x2);
    void setY(double y);
    int x1() const { return m_x1; }
    int x2() const { return m_x2; }
    double y() const { return m_y; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void place();
    QColor m_colour;
    int m_x1 = 0;
    int m_x2 = 0;
    double m_y = 0;
};
