#include "ServerReader.h"

#include "RunCommand.h"
#include "TestCardDavServer.h"

#include <sstream>

namespace {

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    while (true) {
        const std::size_t tab = line.find('\t', from);
        out.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos)
            return out;
        from = tab + 1;
    }
}

} // namespace

std::vector<ReadCard> readByAnotherClient(const TestCardDavServer& server, const std::string& url)
{
    const std::string output =
        runCommand({"env", "CARDDAV_PASSWORD=" + server.password(), PELINTA_SYSTEM_PYTHON,
                    PELINTA_CARDDAV_READ_SCRIPT, "--lines", url, server.user()});
    std::vector<ReadCard> cards;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = fields(line);
        if (f.size() != 6)
            throw std::runtime_error("unexpected line from carddav-read.py: " + line);
        cards.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    return cards;
}
