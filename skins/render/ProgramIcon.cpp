#include "ProgramIcon.h"

#include <cstring>
#include <stdexcept>

namespace {

// '.' transparent, K black, M maroon, R red, G grey, S silver, W white.
const char* const kTelephone[ProgramIcon::Size] = {
    "................................", "................................",
    "................................", "........KKKKKKKKKKKKKKKK........",
    "......KKRRRRRRRRRRRRRRRRKK......", "....KKRRWWWWRRRRRRRRRRRRRRKK....",
    "...KRRWRRRRRRRRRRRRRRRRRRRRMK...", "..KRRRRRRKKKKKKKKKKKKKKRRRRMMK..",
    "..KRRRRRK..............KRRRMMK..", "..KRRRRMK..............KRRRMMK..",
    "..KMMMMMK..............KMMMMMK..", "...KKKKK................KKKKK...",
    ".....KKKKKKKKKKKKKKKKKKKKKK.....", "....KRRWWWWRRRRRRRRRRRRRRRMK....",
    "....KRWRRRRRRRRRRRRRRRRRRRMK....", "...KRRRRRRKKKKKKKKKKKKRRRRMMK...",
    "...KRWRRRRKGGGGGGGGGGKRRRRMMK...", "...KRWRRRRKGSSGSSGSSGKRRRRMMK...",
    "...KRWRRRRKGGGGGGGGGGKRRRRMMK...", "...KRWRRRRKGSSGSSGSSGKRRRRMMK...",
    "..KRRWRRRRKGGGGGGGGGGKRRRRMMMK..", "..KRRWRRRRKGSSGSSGSSGKRRRRMMMK..",
    "..KRRWRRRRKGGGGGGGGGGKRRRRMMMK..", "..KRRWRRRRKGSSGSSGSSGKRRRRMMMK..",
    "..KRRWRRRRKGGGGGGGGGGKRRRRMMMK..", "..KRRRRRRRKKKKKKKKKKKKRRRRMMMK..",
    ".KRRRRRRRRRRRRRRRRRRRRRRRRRMMMK.", ".KMMMMMMMMMMMMMMMMMMMMMMMMMMMMK.",
    ".KKKKKKKKKKKKKKKKKKKKKKKKKKKKKK.", "..KKK......................KKK..",
    "................................", "................................",
};

constexpr int kTransparent = 16;

int paletteIndex(char c)
{
    switch (c) {
    case '.':
        return kTransparent;
    case 'K':
        return 0;
    case 'M':
        return 1;
    case 'S':
        return 7;
    case 'G':
        return 8;
    case 'R':
        return 9;
    case 'W':
        return 15;
    }
    throw std::logic_error("the icon map holds an unknown colour");
}

} // namespace

const QList<QRgb>& ProgramIcon::palette()
{
    static const QList<QRgb> colours{
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    return colours;
}

QImage ProgramIcon::render()
{
    QImage icon(Size, Size, QImage::Format_Indexed8);
    QList<QRgb> table = palette();
    table.append(qRgba(0, 0, 0, 0));
    icon.setColorTable(table);
    for (int y = 0; y < Size; ++y) {
        if (std::strlen(kTelephone[y]) != std::size_t(Size))
            throw std::logic_error("an icon row has the wrong length");
        uchar* line = icon.scanLine(y);
        for (int x = 0; x < Size; ++x)
            line[x] = uchar(paletteIndex(kTelephone[y][x]));
    }
    return icon;
}
