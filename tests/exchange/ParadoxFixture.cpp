/*
 * Converts UTF-8 text to a code page with iconv, and has pxlib write a table to disk whose bytes
 * are then read back. The two halves meet only in the caller: write copies record values as they
 * stand, so text beyond ASCII has to go through inCodePage first.
 */
#include "ParadoxFixture.h"

// pxlib's header declares C functions without saying so to C++.
extern "C" {
#include <paradox.h>
}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <stdexcept>

namespace {

// Given to pxlib as its message handler, so its messages are dropped and failures show only in
// return values.
void ignoreMessages(pxdoc_t*, int, const char*, void*)
{
}

} // namespace

std::string inCodePage(const std::string& utf8, int codePage)
{
    iconv_t cd = ::iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no iconv for code page " + std::to_string(codePage));
    // A single-byte code page never needs more bytes than UTF-8 does. "Ayşe" is 5 bytes here, so
    // out has 13; 4 are written, outLeft ends at 9 and the resize below leaves 4.
    std::string out(utf8.size() + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* target = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = ::iconv(cd, &in, &inLeft, &target, &outLeft);
    ::iconv_close(cd);
    // Reached with the descriptor already closed, so throwing does not leak it.
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error("text not in code page " + std::to_string(codePage));
    out.resize(out.size() - outLeft);
    return out;
}

std::string ParadoxTable::write(const std::filesystem::path& file) const
{
    PX_boot();
    pxdoc_t* doc = PX_new2(ignoreMessages, nullptr, nullptr, nullptr);
    // Array and names come from the document's own allocator, since pxlib takes them over and
    // frees them with it.
    auto* pxFields =
        static_cast<pxfield_t*>(doc->malloc(doc, fields.size() * sizeof(pxfield_t), "test fields"));
    int recordSize = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        pxFields[i].px_fname = PX_strdup(doc, fields[i].name.c_str());
        pxFields[i].px_ftype = fields[i].type;
        pxFields[i].px_flen = fields[i].size;
        pxFields[i].px_fdc = 0;
        recordSize += fields[i].size;
    }
    std::FILE* fp = std::fopen(file.c_str(), "w+b");
    if (!fp ||
        PX_create_fp(doc, pxFields, static_cast<int>(fields.size()), fp, pxfFileTypIndexDB) < 0)
        throw std::runtime_error("pxlib cannot create " + file.string());
    PX_set_value(doc, "codepage", static_cast<float>(codePage));
    PX_set_value(doc, "numprimkeys", 1);
    PX_set_tablename(doc, "telefon");
    std::string record(static_cast<std::size_t>(recordSize), '\0');
    for (const std::vector<std::string>& values : records) {
        // Clearing the buffer keeps a short record from showing the values of the one before it.
        std::memset(record.data(), 0, record.size());
        int offset = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i < values.size())
                PX_put_data_alpha(doc, record.data() + offset, fields[i].size,
                                  const_cast<char*>(values[i].c_str()));
            // The offset moves on even without a value, so each field keeps its place: 0, 100, 200
            // and 300 in the default layout.
            offset += fields[i].size;
        }
        if (PX_put_record(doc, record.data()) < 0)
            throw std::runtime_error("pxlib cannot write a record");
    }
    for (int number : deleted)
        PX_delete_record(doc, number);
    PX_close(doc);
    PX_delete(doc);
    // pxlib leaves a stream it was handed open. Closing it flushes what is still buffered, which
    // has to happen before the file is read below.
    std::fclose(fp);

    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
