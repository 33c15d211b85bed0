#pragma once
// Writes already encoded bytes over a file so that a failed save never costs the
// old content.
//
// Replace path (the normal one): a temporary file is made beside the target
// (O_CREAT|O_EXCL, 0600), filled, given the old file's owner, group, mode bits
// (setuid/setgid/sticky included) and extended attributes (ACLs among them),
// fsync'ed, closed and renamed over the target; then the folder is fsync'ed.
// Every step is checked; on an error the temporary file is removed and the old
// file is left as it was. A process killed at any moment leaves either the old
// or the new file at the path (plus, at worst, a stray hidden temporary file).
//
// In-place path, taken when a rename would change what the file is:
//   - the folder refuses a new file (EACCES/EPERM) but the file is writable;
//   - the file has more than one hard link (a rename would leave the other names
//     with the old text);
//   - the owner, group, mode or an extended attribute cannot be carried over to a
//     new file (an ordinary user saving a file owned by someone else);
//   - the rename hits a mount point (EBUSY: a file bind-mounted over the path).
// It reads the whole old file into memory, writes the new bytes over it from
// offset 0, truncates to the new length and fsyncs. If any of that fails, the old
// bytes are written back, truncated and fsync'ed, and the save is reported failed.
// What it can still lose: a crash, power cut or SIGKILL between the first write
// and the end of the restore leaves a mix of new and old bytes (or a file cut
// short) with nothing on disk to recover from, and a restore that itself fails
// (a dying disk) leaves the same. Writing also makes the kernel drop setuid, and
// setgid on group-executable files or (since Linux 6.2) for a writer outside the
// file's group; the bits are put back with fchmod where the kernel lets us.
//
// Links: a symbolic link stays a link and the file it finally points to is
// written (a dangling link creates its target). A loop, or a link into a missing
// folder, fails without touching anything. A folder, FIFO, device or socket at
// the path fails without being opened.
//
// A read-only file fails the save (EACCES), also when the folder would allow the
// replace: the user's read-only mark is respected. For root, W_OK is granted by
// the kernel except for immutable files and read-only mounts.
#include <QString>
#include <functional>
#include <string_view>

namespace document {

struct WriteResult {
    enum class Method {
        None,     // failed before either path was chosen (path checks)
        Replace,  // temporary file renamed over the target
        InPlace,  // old file overwritten after keeping a copy in memory
    };
    bool ok = false;
    Method method = Method::None;  // the path that succeeded, or the last one tried
    int error = 0;                 // errno of the failing step; 0 when ok
    // Short technical reason ("write temp: ENOSPC") for logs and tests; never
    // shown to the user. Empty when ok.
    QString reason;
    explicit operator bool() const { return ok; }
};

// Replaces the content of the file at path with bytes (see above). A missing file
// is created with 0666 & ~umask. Blocks until the data is on disk.
WriteResult writeFileSafely(const QString &path, std::string_view bytes);

// The same with the bytes handed over in pieces, so that a large text need not be encoded
// whole before it is written. content calls write once per piece, in order, and returns 0, or
// an errno to give up (EILSEQ for a text that cannot be encoded): the save then fails like a
// failed write. content may be called a second time, when the in-place path follows a refused
// replace, and must give the same bytes again.
using PieceWriter = std::function<int(std::string_view piece)>;
using Content = std::function<int(const PieceWriter &write)>;
WriteResult writeFileSafely(const QString &path, const Content &content);

const char *methodName(WriteResult::Method method);

}  // namespace document
