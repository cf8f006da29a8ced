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
// Not modelled: other drives, the files of shares and other device paths
// (GetFullPathNameA still does their arithmetic), folders with a volume
// mounted in them, 8.3 short names and the short-name matches of a search,
// reserved device names (NUL, CON), file times (always zero),
// FILE_FLAG_DELETE_ON_CLOSE (refused). The file calls of a 32-bit program
// on 64-bit Windows pass the WOW64 redirector (sim/src/wow64fs.h); the
// helpers here address the disk as it is.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/win32_base.h"

namespace sim {

// The names of drive C:'s volume besides its drive letter.
inline constexpr char kVolumeGuid[] = "Volume{3f1c2a7e-5b0d-4e8a-9c61-2d7f0e4b9a13}";
inline constexpr char kVolumeDevice[] = "HarddiskVolume3";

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
    void SetReadOnly(const std::string& path, bool readOnly = true);
    void SetInUse(const std::string& path, bool inUse = true);
    DWORD Attributes(const std::string& path) const;   // as GetFileAttributesA answers; INVALID_FILE_ATTRIBUTES when missing
    // The names in a folder, in the order a search returns them ("." and ".." left out).
    std::vector<std::string> List(const std::string& folder) const;
    // Removes a file, or a folder with everything below it; false when missing.
    bool Remove(const std::string& path);

    // ---- the model's own bookkeeping (used by the file calls) ----
    std::map<std::string, FileMeta> meta;                // by side-table key (upper-cased full path)
    std::vector<std::weak_ptr<OpenFile>> openFiles;      // what this machine's handles hold open
    void ClearTree();                                    // drive C: empty, side table cleared
    Drive& Tree() const { return *drive_; }              // the folders and contents

private:
    std::unique_ptr<Drive> drive_;
};

}  // namespace sim
