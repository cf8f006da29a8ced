// Files state of the simulated machine: drive C: is a tree of folders and
// file contents of its own, kept in memory (no disk is touched, and a
// machine costs next to nothing to make and drop). Names resolve without
// regard to case and keep the case they were created with. What Windows
// keeps and a plain tree does not (read-only, files another process holds
// open) lives in a side table.
//
// Drive C: is the machine's one volume; its files are also reached as
// "\\?\C:\", "\\.\C:\", "\\?\Volume{<kVolumeGuid>}\" and
// "\\?\GLOBALROOT\Device\<kVolumeDevice>\". Network shares are only
// names that GetVolumePathNameA finds (FilesState::shares).
//
// Links, as NTFS keeps them: a junction (a mount point; one that names
// "\\?\Volume{<kVolumeGuid>}\" is drive C: mounted in a folder, a
// mounted folder, which GetVolumePathNameA answers for the paths below it)
// and a symbolic link to a folder or a file. A link is an entry of its own
// with FILE_ATTRIBUTE_REPARSE_POINT (and DIRECTORY for a folder link), and
// nothing in it. A path that passes through a link goes on at its target
// (up to 63 links, then ERROR_CANT_RESOLVE_FILENAME), and so does a path
// that ends in one, except where Windows takes the link itself: the
// attribute calls, a search's entries (dwReserved0 holds the reparse tag),
// DeleteFileA (which removes a file link and refuses a folder link),
// RemoveDirectoryA (which removes a folder link whatever its target holds)
// and CreateFileA with FILE_FLAG_OPEN_REPARSE_POINT. A handle answers
// GetFinalPathNameByHandleA and GetFileInformationByHandle for what it
// holds, wherever that has been moved since. A handle with data access
// (read, write or delete) that does not share deletion keeps its file or
// folder from being removed or moved (ERROR_SHARING_VIOLATION), and so
// nothing can be put in its place; a handle with none of those takes no
// part in sharing. BeforeCall lets a test act as another program between
// two of the product's calls (swap a folder for a junction, say).
//
// Not modelled: other drives, the files of shares and other device paths
// (GetFullPathNameA still does their arithmetic), other volumes (a
// mounted folder can only hold drive C: again), relative link targets,
// hard links, 8.3 short names and the short-name matches of a search,
// reserved device names (NUL, CON), file times (always zero),
// FILE_FLAG_DELETE_ON_CLOSE (refused), a search that goes on after its
// folder was moved. The file calls of a 32-bit program on 64-bit Windows
// pass the WOW64 redirector (sim/src/wow64fs.h), link targets do not. The
// helpers here address the disk as it is, past the redirector; they go
// through links as the calls do, and the ones that look at, mark or
// remove an entry (Exists, IsFolder, Attributes, SetReadOnly, SetInUse,
// Remove) take a link itself.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/win32_base.h"

namespace sim {

// Where the system keeps the moves and deletions it makes at the next
// restart (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT): a REG_MULTI_SZ of
// pairs, the source's NT path ("\??\C:\...") and the destination's, or an
// empty string for a deletion.
inline constexpr char kSessionManagerKey[] = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr char kPendingRenamesValue[] = "PendingFileRenameOperations";

// The names of drive C:'s volume besides its drive letter.
inline constexpr char kVolumeGuid[] = "Volume{3f1c2a7e-5b0d-4e8a-9c61-2d7f0e4b9a13}";
inline constexpr char kVolumeDevice[] = "HarddiskVolume3";
inline constexpr DWORD kVolumeSerial = 0x5A3C1E07;

// What the side table knows about one file or folder.
struct FileMeta {
    DWORD attributes = 0;   // FILE_ATTRIBUTE_READONLY, HIDDEN, SYSTEM, ARCHIVE, ... (never DIRECTORY)
    bool inUse = false;     // held open by another process: deleting or writing it is refused
};

class Drive;

// One file opened through CreateFileA (the payload of a "file" handle).
struct OpenFile {
    // The file's contents; a handle keeps them when the file is deleted.
    std::shared_ptr<std::vector<BYTE>> bytes;
    std::string key;        // side-table key of the file
    std::string path;       // where it is ("C:\\dir\\name", the names as stored), moved along with it
    uint64_t id = 0;        // which entry of the drive it is
    DWORD attributes = 0;   // as the open found them, for a handle whose file is gone
    bool folder = false;
    DWORD access = 0;       // read/write/delete rights, generic rights mapped
    DWORD share = 0;
    unsigned long long position = 0;
};

class FilesState {
public:
    FilesState();
    ~FilesState();
    FilesState(const FilesState&) = delete;
    FilesState& operator=(const FilesState&) = delete;

    // Where relative paths start, as a program started by the installer has it.
    std::string currentDirectory = "C:\\Windows\\system32";

    // Network shares this machine reaches ("\\server\share"), for
    // GetVolumePathNameA; any other share is not there.
    std::vector<std::string> shares;

    // ---- test and seeding helpers ----
    // Paths are Win32 paths in UTF-8 ("C:\\Windows\\inf\\oem1.inf"); a path
    // the model cannot take throws std::runtime_error. Writing and making
    // folders create the missing parent folders.
    void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);
    void WriteText(const std::string& path, const std::string& text);
    void MakeFolder(const std::string& path);
    bool Exists(const std::string& path) const;
    bool IsFolder(const std::string& path) const;
    std::optional<std::vector<BYTE>> ReadBytes(const std::string& path) const;   // nullopt: no such file
    std::string ReadText(const std::string& path) const;                          // "" when missing
    // A junction or a symbolic link at `path` (which must not exist yet)
    // naming `target`, a full path ("C:\\Users\\x", "\\\\?\\C:\\x"); the
    // target need not exist. A junction to "\\\\?\\Volume{<kVolumeGuid>}\\"
    // is a mounted folder.
    void MakeJunction(const std::string& path, const std::string& target);
    void MakeSymbolicLink(const std::string& path, const std::string& target, bool folder);
    // Renames a file or folder as another program would (MoveFileExA
    // without replacing): false when `from` is missing, `to` exists, or a
    // handle or another process holds `from` without sharing deletion.
    bool Move(const std::string& from, const std::string& to);
    // Runs `action` just before the n-th call (1-based) of the named file
    // call does its work: what another program does between two calls.
    void BeforeCall(const std::string& call, int occurrence, std::function<void(FilesState&)> action);
    void SetReadOnly(const std::string& path, bool readOnly = true);
    void SetInUse(const std::string& path, bool inUse = true);
    DWORD Attributes(const std::string& path) const;   // as GetFileAttributesA answers; INVALID_FILE_ATTRIBUTES when missing
    // The names in a folder, in the order a search returns them ("." and ".." left out).
    std::vector<std::string> List(const std::string& folder) const;
    // Removes a file, a link, or a folder with everything below it; false when missing.
    bool Remove(const std::string& path);

    // ---- the model's own bookkeeping (used by the file calls) ----
    std::map<std::string, FileMeta> meta;                // by side-table key (upper-cased full path)
    std::vector<std::weak_ptr<OpenFile>> openFiles;      // what this machine's handles hold open
    void ClearTree();                                    // drive C: empty, side table cleared
    Drive& Tree() const { return *drive_; }              // the folders and contents
    void RunBeforeCall(const std::string& call);         // each file call, on entry

private:
    struct Planned {
        std::string call;
        int occurrence = 0;
        int seen = 0;
        std::function<void(FilesState&)> action;
    };
    std::unique_ptr<Drive> drive_;
    std::vector<Planned> planned_;
};

}  // namespace sim
