#include "app/SeparatorLine.h"

#include <QPainter>
#include <cmath>

SeparatorLine::SeparatorLine(const QColor &colour, QWidget *parent) : QWidget(parent), m_colour(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void SeparatorLine::setEnds(int x1, double y, int x2)
{
    m_x1 = x1;
    m_y = y;
    m_x2 = x2;
    place();
}

void SeparatorLine::setRightEnd(int x2)
{
    m_x2 = x2;
    place();
}

void SeparatorLine::setY(double y)
{
    m_y = y;
    place();
}

void SeparatorLine::place()
{
    // A fractional row falls on the pixel row it starts in, so the white line at 41.667
    // lies right under the grey one at 40 and the two draw a groove.
    setGeometry(m_x1, int(std::floor(m_y)), std::max(0, m_x2 - m_x1), 1);
}

void SeparatorLine::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_colour);
}
