// Drive C:'s folders and file contents, kept in memory. Addressed by
// slash-separated paths below the drive's root ("/Windows/inf/oem1.inf",
// "" for the root) with names compared exactly, and answering with the
// error numbers of the POSIX calls it stands for (mkdir, unlink, rmdir,
// open, rename): it is a plain folder tree, and the Win32 rules (case,
// attributes, sharing, search order, following links) stay in files.cpp.
// A link is an entry of its own, a folder or a file with nothing in it,
// that carries the path it names; the drive never follows it. Nothing
// touches a disk, so a machine is made and dropped in microseconds; tests
// make thousands.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/win32_base.h"

namespace sim {

// What a link entry is: a junction (a mount point, which a mounted folder
// is too) or a symbolic link, and the Win32 path it names.
struct Link {
    enum Kind { Junction, SymbolicLink } kind = Junction;
    std::string target;
};

class Drive {
public:
    using Bytes = std::vector<BYTE>;
    struct Listed {
        std::string name;
        bool folder = false;
        const Link* link = nullptr;   // a link entry's link, valid while the drive is unchanged
    };

    Drive() { root_.id = 1; }

    bool Exists(const std::string& path) const { return Find(path) != nullptr; }
    bool IsFolder(const std::string& path) const;
    // A folder's names in no particular order; empty when it is no folder.
    std::vector<Listed> List(const std::string& path) const;
    // A file's contents, shared with the handles that hold it open (as an
    // open descriptor keeps a file); null when it is no file.
    std::shared_ptr<Bytes> Contents(const std::string& path) const;

    // The link an entry is; null for any other entry and a missing one.
    const Link* LinkAt(const std::string& path) const;
    // What tells an entry from every other one made on this drive, as a
    // file index does; 0 when missing.
    uint64_t Id(const std::string& path) const;

    // Each returns 0 or the error number of the host call: mkdir, unlink,
    // rmdir, symlink, rename (which here never replaces an entry).
    int MakeFolder(const std::string& path);
    int MakeLink(const std::string& path, bool folder, const Link& link);
    int Move(const std::string& from, const std::string& to);
    int RemoveFile(const std::string& path);
    int RemoveFolder(const std::string& path);
    // Removes a file, or a folder with everything below it; false when missing.
    bool RemoveAll(const std::string& path);
    // A new empty file (open with O_CREAT | O_EXCL); `error` as above.
    std::shared_ptr<Bytes> CreateFile(const std::string& path, int* error);
    // Writes a whole file, made when missing and rewritten in place when not
    // (open with O_CREAT | O_TRUNC, then write).
    int WriteFile(const std::string& path, const Bytes& bytes);
    // Drive C: empty.
    void Clear() {
        root_.children.clear();
        ++generation_;
    }
    // Changes each time a file or folder is made or removed (not when a
    // file's contents change): a listing taken at the same generation holds.
    uint64_t Generation() const { return generation_; }

private:
    struct Node {
        bool folder = true;
        uint64_t id = 0;
        std::unique_ptr<Link> link;                             // a link entry's link
        std::shared_ptr<Bytes> bytes;                           // a file's contents
        std::map<std::string, std::unique_ptr<Node>> children;  // a folder's entries by name
    };
    const Node* Find(const std::string& path) const;
    Node* Find(const std::string& path) { return const_cast<Node*>(static_cast<const Drive*>(this)->Find(path)); }
    // The folder a new entry at `path` goes in, and its name; 0 or ENOENT / ENOTDIR.
    int Parent(const std::string& path, Node** parent, std::string* name);

    std::unique_ptr<Node> NewNode(bool folder);

    Node root_;
    uint64_t generation_ = 1;
    uint64_t lastId_ = 1;   // the root's
};

}  // namespace sim
