#pragma once

#include <QImage>
#include <QPoint>
#include <array>

// The skin of the record-edit and search windows, 299 x 182: a brushed grey metal plate with
// four screw heads, a raised strip along the top and the bottom, and a glossy light-blue screen
// in a light-grey bezel between them. The record-edit window's navigator lies on the top strip,
// its labels and edits on the screen and its "kapat" label on the bottom strip.
class PlateSkin {
public:
    static constexpr int Width = 299;
    static constexpr int Height = 182;

    // The pixels inside the plate that are pure white, and so fall outside the window: the
    // glint at the centre of each screw head, and one pixel of the bottom-left curve.
    static constexpr std::array<QPoint, 4> ScrewCentres{QPoint(22, 27), QPoint(276, 27),
                                                        QPoint(22, 152), QPoint(276, 152)};
    static constexpr QPoint CurvePinhole{13, 166};

    // The picture at `ratio` pixels per picture pixel, its outline the 1x one scaled.
    static QImage render(qreal ratio = 1);
};
