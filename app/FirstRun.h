#pragma once

#include <filesystem>

// The first start of an installed program, from the desktop menu: `Pelinta --first-run` gives a
// user who has nothing yet an empty phone book. Only nothing at all counts as nothing: when the
// data directory or anything in its place exists, it is left exactly as it is, so a phone book
// that has gone missing from its directory still shows the engine's error at start.
class FirstRun {
public:
    static constexpr const char* Option = "--first-run";

    // When `directory` does not exist, makes it (mode 0700, and any missing parent too, as the
    // XDG base-directory rules ask) and an empty phone book in it (mode 0600). Throws
    // EDatabaseError when either cannot be made; a directory made here is then removed again, so
    // that the next start finds nothing and tries anew.
    static void prepare(const std::filesystem::path& directory);
};
