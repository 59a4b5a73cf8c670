#include "DataDirectory.h"

#include <cstdlib>

std::string DataDirectory::path()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (dataHome && dataHome[0] == '/')
        return std::string(dataHome) + "/Pelinta";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/Pelinta";
}
