#pragma once
// Writes already encoded bytes over a file so that a failed save never costs the
// old content.
//
// Replace path (the normal one): a temporary file without a name (O_TMPFILE) is made in
// the target's folder, filled (a file of more than 8 MB by direct writes that bypass the page
// cache, where the file system takes them), given the old file's owner, group, mode bits
// (setuid/setgid/sticky included) and extended attributes (ACLs among them) and fsync'ed; only
// then is it linked under a temporary name (through /proc/self/fd, else AT_EMPTY_PATH), closed
// and renamed over the target (a link cannot replace a name); then the folder is fsync'ed. Where
// the file system or the kernel refuses an unnamed file (EOPNOTSUPP, EISDIR, EINVAL or ENOENT
// from the open: FAT, many FUSE and NFS mounts, old kernels) or its link (no /proc and no
// privilege), the temporary file gets its name at once (O_CREAT|O_EXCL, 0600) and the rest is the
// same; the content is then produced a second time if the link was what failed.
// Every step is checked; on an error the temporary file is removed and the old file is left
// as it was. A process killed at any moment leaves either the complete old or the complete new
// file at the path; a temporary file stays behind only when it is killed while the file has a
// name before the rename: between link and rename, or anywhere in the named fallback.
//
// Temporary names are '.' + the target's name (its first 200 bytes) + '.' + 8 ASCII letters or
// digits + ".tmp". Each save holds an flock on its temporary file from its creation until after
// the rename, and first removes from the folder what earlier saves of the same target left:
// a name of exactly that form that is a regular file with one link, owned by us (or, when we are
// root, by the target's owner, which root's saves give it), last modified before this save began,
// and not locked by anyone (no running save holds it). Anything else stays: a user's file, a
// link, a folder, a file we cannot open, a file on a mount without working locks, and all of
// them when the folder cannot be listed. The clean-up is best effort and never fails a save;
// a save that takes the in-place path from the start (hard links) does not run it.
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
// failed write. content may be called again, when the in-place path follows a refused replace
// or a named temporary file follows an unnamed one that could not be linked, and must give the
// same bytes each time.
using PieceWriter = std::function<int(std::string_view piece)>;
using Content = std::function<int(const PieceWriter &write)>;
WriteResult writeFileSafely(const QString &path, const Content &content);

const char *methodName(WriteResult::Method method);

}  // namespace document
