#pragma once

#include <string>

// Text as a JSON string, for the scripts the tests hand their Python servers.
class JsonText {
public:
    static std::string quoted(const std::string& text);
};
