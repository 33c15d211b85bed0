#pragma once
// Reads a whole file before anything of the document is touched.
#include <QString>
#include <string>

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

// Reads fd from where it stands to its end, appending to out: first `expected` bytes in one
// piece (the size the file had), then whatever it has grown by, at most maxBytes in all. Returns 0,
// or the errno of the failing read (EFBIG once past maxBytes). Throws std::bad_alloc when memory
// for the bytes cannot be had.
int readToEnd(int fd, std::string &out, size_t expected, size_t maxBytes);

// A bound for what the edit area and the reference copy can hold on this machine:
// the text lives about three times over while a file is opened.
size_t largestReadableFile();

}  // namespace document
