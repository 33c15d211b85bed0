#pragma once
// Reads a whole file before anything of the document is touched.
#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace document {

struct ReadResult {
    bool ok = false;
    std::string bytes;
    int error = 0;   // errno of the failing step
    QString reason;  // short technical reason for tests; never shown to the user
};

// Only a regular file is read: a folder, FIFO, device or socket is refused before
// reading (reading /dev/zero would never end). A file larger than maxBytes, or one
// for which memory cannot be had, is refused too.
ReadResult readWholeFile(const QString &path, size_t maxBytes);

// Reads the regular file fd from its start to its end, appending to out: first `expected` bytes
// (the size the file had, in ranges on the cores), then whatever it has grown by, at most maxBytes
// in all; a file that shrank meanwhile reads as far as it still goes. Returns 0, or the errno of
// the failing read (EFBIG once past maxBytes). Throws std::bad_alloc when memory for the bytes
// cannot be had.
int readToEnd(int fd, std::string &out, size_t expected, size_t maxBytes);

struct MapResult;
MapResult mapWholeFile(const QString &path, size_t maxBytes);

// A regular file's bytes mapped from the system's cache of the file: no copy, and pages that
// leave the program's memory once used. A file that shrinks while it is mapped would make
// reading past its new end a fault (SIGBUS) that ends the program; such a fault is caught
// instead, the page reads as zeros, and damaged() says so: the bytes must then not be used.
class MappedFile {
public:
    MappedFile(MappedFile &&other) noexcept;
    MappedFile &operator=(MappedFile &&) = delete;
    ~MappedFile();
    std::string_view bytes() const { return {m_data, m_size}; }
    // Bytes [begin, end) are not needed for a while: their pages leave the program's memory and
    // come back from the system's cache when read again.
    void release(std::size_t begin, std::size_t end) const;
    bool damaged() const;

private:
    friend MapResult mapWholeFile(const QString &path, size_t maxBytes);
    MappedFile(const char *data, std::size_t size, int slot) : m_data(data), m_size(size), m_slot(slot) {}
    const char *m_data;
    std::size_t m_size;
    int m_slot;  // where the fault handler knows the mapping; -1 when it was not registered
};

struct MapResult {
    std::optional<MappedFile> file;  // none when it could not be mapped (then read it)
    int error = 0;                   // errno of a step that refused the file itself
    QString reason;
};

// Maps the file as readWholeFile reads it, with the same refusals (error set). A file that cannot
// be mapped (an empty one, a file system that does not map) gives no file and error 0.
MapResult mapWholeFile(const QString &path, size_t maxBytes);

// A bound for what the edit area and the reference copy can hold on this machine:
// the text lives about three times over while a file is opened.
size_t largestReadableFile();

}  // namespace document
