// Runs one writeFileSafely() call in a process of its own, so that tests can run
// it as another user, with a failing call injected, or kill it mid-save.
// Usage: safewrite_driver TARGET SOURCE   (writes SOURCE's bytes to TARGET)
// Prints "ok METHOD" or "fail METHOD REASON"; exits 0 on success, 1 on failure.
#include "document/SafeWriter.h"

#include <QFile>
#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TARGET SOURCE\n", argv[0]);
        return 2;
    }
    std::string bytes;
    if (std::FILE *source = std::fopen(argv[2], "rb")) {
        char buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, source)) > 0)
            bytes.append(buffer, n);
        std::fclose(source);
    } else {
        std::perror(argv[2]);
        return 2;
    }
    const document::WriteResult r = document::writeFileSafely(QFile::decodeName(argv[1]), bytes);
    if (r.ok)
        std::printf("ok %s\n", document::methodName(r.method));
    else
        std::printf("fail %s %s\n", document::methodName(r.method), r.reason.toLocal8Bit().constData());
    return r.ok ? 0 : 1;
}
