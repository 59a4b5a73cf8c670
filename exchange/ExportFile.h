#pragma once

// A file that appears whole or not at all, readable and writable by its owner only, as the phone
// book itself is: what it is to hold goes first to a temporary file beside it, made with an
// unpredictable name and O_EXCL (mkostemp) and mode 0600 whatever the umask, which commit()
// flushes, fsyncs and renames over the target, and then syncs the directory. A file never
// committed, because writing it failed or the store it comes from did, is removed again: the
// target is either as it was or whole.
//
// A symbolic link is followed, and the file it names replaced. A target that is a pipe or a
// device (/dev/null, /dev/stdout when that is a pipe) is written straight, as a redirection
// would: there is no file there to replace.
//
//     ExportFile file("rehber.vcf");
//     write(file.stream());
//     file.commit();
#include <filesystem>
#include <memory>
#include <ostream>

namespace exchange {

class ExportFile {
public:
    // Throws std::runtime_error when the temporary file cannot be made (a directory that does
    // not exist or may not be written).
    explicit ExportFile(std::filesystem::path target);
    // Removes the temporary file unless committed.
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    std::ostream& stream() { return *m_stream; }
    const std::filesystem::path& temporaryPath() const { return m_temporary; }

    // Puts the file in place. Throws std::runtime_error when it cannot be written whole.
    void commit();

    // From now on, SIGINT, SIGTERM and SIGHUP (those not ignored) first remove the temporary
    // files of the exports under way, then end the program as they would have. For programs
    // that an interrupted export should leave as clean as a failed one.
    static void removeOnSignals();

private:
    class Buffer;

    [[noreturn]] void fail(const std::string& what, int error);
    void closeFile();

    std::filesystem::path m_target; // as given, for messages
    std::filesystem::path m_place;  // the file replaced: the target, its links followed
    std::filesystem::path m_temporary;
    bool m_direct = false; // a pipe or a device, written straight
    int m_fd = -1;
    int m_slot = -1; // in the list the signal handler removes
    bool m_committed = false;
    std::unique_ptr<Buffer> m_buffer;
    std::unique_ptr<std::ostream> m_stream;
};

} // namespace exchange
