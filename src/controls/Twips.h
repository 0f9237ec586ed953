#pragma once

#include <QRect>

// Positions and sizes are kept in twips, as the layouts are drawn: 15 twips are one pixel at
// 96 dots per inch.
constexpr int Px(int twips)
{
    return (twips + 7) / 15;
}

constexpr QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Px(left), Px(top), Px(width), Px(height));
}
