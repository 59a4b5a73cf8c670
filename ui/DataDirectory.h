#pragma once

#include <string>

// Where the phone book lives: $XDG_DATA_HOME/Pelinta, by default ~/.local/share/Pelinta.
class DataDirectory {
public:
    static std::string path();
};
