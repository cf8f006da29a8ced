// Files of the simulated machine: drive C: in memory (drive.h),
// Win32 path rules, case-insensitive names, the side table of attributes,
// and the calls with their documented results and last-error codes, the
// A and W forms of one call sharing one implementation.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "api.h"
#include "drive.h"
#include "persist.h"
#include "wow64fs.h"

namespace sim {

namespace {

// Attributes SetFileAttributesA and CreateFileA can give; the rest belong to the file system.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The largest file the drive holds (WriteFile beyond it finds the disk full).
constexpr unsigned long long kLargestFile = 1ull << 30;

// Rights and share modes reduced to the three that sharing checks compare
// (the same bit values as FILE_SHARE_READ, _WRITE, _DELETE).
constexpr DWORD kRead = 1, kWrite = 2, kDelete = 4;

DWORD RightsOf(DWORD access) {
    DWORD r = 0;
    if (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE)) r |= kRead;
    if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) r |= kWrite;
    if (access & (GENERIC_ALL | DELETE)) r |= kDelete;
    return r;
}

// ---- paths ----

// A Win32 path taken apart: the names below C:\ after "." and ".." are
// applied, as the system does before it looks at the disk.
struct Parsed {
    DWORD error = 0;
    std::vector<std::u16string> parts;
    bool trailingSlash = false;
};

bool HasWildcard(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

DWORD CheckName(const std::u16string& name, bool wildcardsAllowed) {
    if (name.size() > 255) return ERROR_INVALID_NAME;
    for (char16_t c : name) {
        if (c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|') return ERROR_INVALID_NAME;
        if ((c == u'*' || c == u'?') && !wildcardsAllowed) return ERROR_INVALID_NAME;
    }
    return 0;
}

bool IsDriveC(char16_t c) { return c == u'C' || c == u'c'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::vector<std::u16string> Split(const std::u16string& s) {
    std::vector<std::u16string> out;
    std::u16string cur;
    for (char16_t c : s) {
        if (c == u'\\') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
    return out;
}

// How many characters at the start of `rest` (what follows "\\?\" or
// "\\.\") name drive C:'s volume: "C:", "Volume{...}" or
// "GLOBALROOT\Device\HarddiskVolume3"; 0 for any other name.
size_t VolumePrefix(const std::u16string& rest) {
    if (rest.size() >= 2 && IsDriveC(rest[0]) && rest[1] == u':') return 2;
    for (const std::u16string& name : {Utf8ToWide(kVolumeGuid), u"GLOBALROOT\\Device\\" + Utf8ToWide(kVolumeDevice)}) {
        if (rest.size() >= name.size() && EqualNoCase(rest.substr(0, name.size()), name) &&
            (rest.size() == name.size() || rest[name.size()] == u'\\'))
            return name.size();
    }
    return 0;
}

// Adds the names below the volume root to p, as the system applies them to
// a path it normalises: "." and empty names dropped, ".." going up (never
// above the root: `climbError` then, or 0 to stay at the root), trailing
// dots and spaces trimmed except in a search pattern.
DWORD AppendNames(const std::vector<std::u16string>& names, bool wildcardLast, DWORD climbError, Parsed& p) {
    const size_t last = names.size() - 1;
    p.trailingSlash = names.size() > 1 && names[last].empty();
    for (size_t i = 0; i <= last; ++i) {
        std::u16string n = names[i];
        if (n.empty() || n == u".") continue;
        if (n == u"..") {
            if (!p.parts.empty()) p.parts.pop_back();
            else if (climbError) return climbError;
            continue;
        }
        const bool pattern = wildcardLast && i == last;
        // The system drops trailing dots and spaces of a name. A search
        // pattern drops them too, but a dot among them stays as one final
        // dot, which has a meaning of its own ("*." and "*. " find the names
        // without an extension).
        bool droppedDot = false;
        while (!n.empty() && (n.back() == u'.' || n.back() == u' ')) {
            droppedDot = droppedDot || n.back() == u'.';
            n.pop_back();
        }
        if (pattern && droppedDot && HasWildcard(n)) n += u'.';
        if (n.empty()) continue;
        if (DWORD e = CheckName(n, pattern)) return e;
        p.parts.push_back(n);
    }
    if (p.parts.empty()) p.trailingSlash = false;
    return 0;
}

// `wildcardLast`: the last name may hold * and ? (a search pattern).
// `limitLength`: the A calls refuse paths of MAX_PATH characters and more.
Parsed ParsePath(std::u16string in, const std::u16string& cwd, bool wildcardLast, bool limitLength) {
    Parsed p;
    if (in.empty()) {
        p.error = ERROR_PATH_NOT_FOUND;
        return p;
    }
    if (limitLength && in.size() >= MAX_PATH) {
        p.error = ERROR_FILENAME_EXCED_RANGE;
        return p;
    }
    // \\?\C:\... (or the volume's other names) is taken literally: no
    // separator conversion, no "." or "..".
    if (in.compare(0, 4, u"\\\\?\\") == 0) {
        const std::u16string rest = in.substr(4);
        const size_t cchVolume = VolumePrefix(rest);
        if (cchVolume == 0 || rest.size() <= cchVolume || rest[cchVolume] != u'\\') {
            p.error = ERROR_PATH_NOT_FOUND;
            return p;
        }
        auto names = Split(rest.substr(cchVolume + 1));
        p.trailingSlash = names.size() > 1 && names.back().empty();
        for (size_t i = 0; i < names.size(); ++i) {
            const auto& n = names[i];
            if (n.empty()) {
                if (i + 1 == names.size()) continue;
                p.error = ERROR_INVALID_NAME;
                return p;
            }
            if (n == u"." || n == u"..") {
                p.error = ERROR_INVALID_NAME;
                return p;
            }
            if (DWORD e = CheckName(n, wildcardLast && i + 1 == names.size())) {
                p.error = e;
                return p;
            }
            p.parts.push_back(n);
        }
        return p;
    }
    std::replace(in.begin(), in.end(), u'/', u'\\');
    // \\.\C:\... is normalised as any path, below the volume's root.
    if (in.compare(0, 4, u"\\\\.\\") == 0) {
        const std::u16string rest = in.substr(4);
        const size_t cchVolume = VolumePrefix(rest);
        if (cchVolume == 0 || rest.size() <= cchVolume || rest[cchVolume] != u'\\') {
            p.error = ERROR_PATH_NOT_FOUND;
            return p;
        }
        p.error = AppendNames(Split(rest.substr(cchVolume + 1)), wildcardLast, ERROR_PATH_NOT_FOUND, p);
        return p;
    }
    if (in.compare(0, 2, u"\\\\") == 0) {   // UNC and other device paths: no network, no devices here
        p.error = ERROR_PATH_NOT_FOUND;
        return p;
    }
    std::u16string rest;
    bool relative = false;
    if (in.size() >= 2 && in[1] == u':') {
        if (!IsLetter(in[0])) {
            p.error = ERROR_INVALID_NAME;
            return p;
        }
        if (!IsDriveC(in[0])) {   // no such drive
            p.error = ERROR_PATH_NOT_FOUND;
            return p;
        }
        rest = in.substr(2);
        relative = rest.empty() || rest[0] != u'\\';
    } else if (in[0] == u'\\') {
        rest = in;
    } else {
        rest = in;
        relative = true;
    }
    if (relative) {
        const Parsed base = ParsePath(cwd, u"C:\\", false, false);
        p.parts = base.parts;
    }
    p.error = AppendNames(Split(rest), wildcardLast, 0, p);
    return p;
}

std::u16string Fold(const std::u16string& s) {
    std::u16string out = s;
    for (auto& c : out) c = FoldChar(c);
    return out;
}

std::string KeyOf(const std::vector<std::u16string>& parts) {
    std::string key = "C:";
    for (const auto& n : parts) key += "\\" + WideToUtf8(Fold(n));
    if (parts.empty()) key += "\\";
    return key;
}

std::string DisplayOf(const std::vector<std::u16string>& parts) {
    std::string s = "C:";
    for (const auto& n : parts) s += "\\" + WideToUtf8(n);
    if (parts.empty()) s += "\\";
    return s;
}

// The child of a folder of the drive whose name equals `name` but for
// case; "" when none. `link` gets the child's link when it is one.
std::string FindChild(const Drive& drive, const std::string& dir, const std::u16string& name, std::u16string* stored,
                      std::optional<Link>* link = nullptr) {
    for (const auto& e : drive.List(dir)) {
        const std::u16string wide = Utf8ToWide(e.name);
        if (EqualNoCase(wide, name)) {
            if (stored) *stored = wide;
            if (link) *link = e.link ? std::optional<Link>(*e.link) : std::nullopt;
            return dir + "/" + e.name;
        }
    }
    return "";
}

// A parsed path looked up on the drive.
struct Node {
    DWORD error = 0;                    // ERROR_PATH_NOT_FOUND: a folder on the way is missing
    std::vector<std::u16string> parts;  // the names as stored (as given for a missing last name)
    std::string drivePath;              // where it is, or would be, on the drive ("" the root)
    bool exists = false;
    bool folder = false;
    bool root = false;
    std::optional<Link> link;           // the entry is a link (one the lookup did not follow)
    std::string Key() const { return KeyOf(parts); }
};

// NTFS gives up on a path after this many links.
constexpr int kMostLinks = 63;

// The names below C:\ that a link's target names; error set when it is no
// path of drive C:.
Parsed TargetOf(const Link& link) {
    Parsed t = ParsePath(Utf8ToWide(link.target), u"C:\\", false, false);
    if (t.error) t.error = ERROR_PATH_NOT_FOUND;
    return t;
}

// Walks the names from the drive's root as the system does when it opens a
// path: a link met on the way is followed (its target's names, then the
// names left), and so is a link at the end unless `followLast` is false,
// when the node is the link itself.
Node Resolve(const FilesState& fsState, const Parsed& p, bool followLast = true) {
    Node n;
    n.error = p.error;
    if (n.error) return n;
    const Drive& drive = fsState.Tree();
    std::vector<std::u16string> names = p.parts;
    size_t i = 0;
    int links = 0;
    std::string dir;
    while (i < names.size()) {
        const bool last = i + 1 == names.size();
        std::u16string stored;
        std::optional<Link> link;
        const std::string child = FindChild(drive, dir, names[i], &stored, &link);
        if (child.empty()) {
            if (!last) {
                n.error = ERROR_PATH_NOT_FOUND;
                return n;
            }
            n.parts.push_back(names[i]);
            n.drivePath = dir + "/" + WideToUtf8(names[i]);
            return n;
        }
        if (link && (!last || followLast)) {
            if (++links > kMostLinks) {
                n.error = ERROR_CANT_RESOLVE_FILENAME;
                return n;
            }
            Parsed target = TargetOf(*link);
            if (target.error) {
                n.error = target.error;
                return n;
            }
            target.parts.insert(target.parts.end(), names.begin() + static_cast<std::ptrdiff_t>(i) + 1, names.end());
            names = std::move(target.parts);
            i = 0;
            dir.clear();
            n.parts.clear();
            continue;
        }
        n.parts.push_back(stored);
        dir = child;
        if (last) {
            n.drivePath = child;
            n.exists = true;
            n.folder = drive.IsFolder(child);
            n.link = link;
            return n;
        }
        if (!drive.IsFolder(child)) {
            n.error = ERROR_PATH_NOT_FOUND;
            return n;
        }
        ++i;
    }
    // No names left: the drive's root (the path named it, or a link's target did).
    n.parts.clear();
    n.drivePath.clear();
    n.exists = n.folder = n.root = true;
    return n;
}

// ---- side table ----

DWORD StoredAttributes(const FilesState& s, const std::string& key) {
    auto it = s.meta.find(key);
    return it == s.meta.end() ? 0 : it->second.attributes;
}

bool InUse(const FilesState& s, const std::string& key) {
    auto it = s.meta.find(key);
    return it != s.meta.end() && it->second.inUse;
}

DWORD ReportedAttributes(const FilesState& s, const Node& n) {
    if (n.root) return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    DWORD a = StoredAttributes(s, n.Key());
    if (n.link) a |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (n.folder) return FILE_ATTRIBUTE_DIRECTORY | a;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// The reparse tag a link carries (a search's dwReserved0).
DWORD ReparseTag(const Link& link) {
    return link.kind == Link::Junction ? IO_REPARSE_TAG_MOUNT_POINT : IO_REPARSE_TAG_SYMLINK;
}

// A junction that names drive C:'s volume by its GUID is a mounted folder.
bool IsMountedFolder(const Link& link) {
    if (link.kind != Link::Junction) return false;
    std::u16string target = Utf8ToWide(link.target);
    if (target.empty() || target.back() != u'\\') target += u'\\';
    return EqualNoCase(target, u"\\\\?\\" + Utf8ToWide(kVolumeGuid) + u"\\");
}

void ForgetTree(FilesState& s, const std::string& key) {
    for (auto it = s.meta.begin(); it != s.meta.end();) {
        if (it->first == key || it->first.compare(0, key.size() + 1, key + "\\") == 0)
            it = s.meta.erase(it);
        else
            ++it;
    }
}

// Would opening `key` with these rights and share mode collide with a
// handle this machine holds open? Only opens with data access (read,
// write, delete) take part, on either side, as NTFS checks sharing.
bool SharingConflict(FilesState& s, const std::string& key, DWORD rights, DWORD share) {
    bool conflict = false;
    for (auto it = s.openFiles.begin(); it != s.openFiles.end();) {
        auto f = it->lock();
        if (!f) {
            it = s.openFiles.erase(it);
            continue;
        }
        if (f->key == key && (rights & 7) && (f->access & 7) && ((rights & ~f->share & 7) || (f->access & ~share & 7)))
            conflict = true;
        ++it;
    }
    return conflict;
}

uint64_t SizeOnDrive(const FilesState& s, const std::string& path) {
    const auto bytes = s.Tree().Contents(path);
    return bytes ? bytes->size() : 0;
}

std::optional<std::vector<BYTE>> ReadFromDrive(const FilesState& s, const std::string& path) {
    const auto bytes = s.Tree().Contents(path);
    if (!bytes) return std::nullopt;
    return *bytes;
}

// The Win32 error for the errno value a call of the drive answered.
DWORD ErrorOfErrno(int err) {
    switch (err) {
        case ENOENT: return ERROR_PATH_NOT_FOUND;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        default: return ERROR_ACCESS_DENIED;
    }
}

// ---- listing and wildcards ----

struct Entry {
    std::u16string name;
    bool folder = false;
    std::string drivePath;
    std::optional<Link> link;
};

std::vector<Entry> ListFolder(const FilesState& s, const std::string& dir) {
    std::vector<Entry> out;
    for (const auto& e : s.Tree().List(dir))
        out.push_back(Entry{Utf8ToWide(e.name), e.folder, dir + "/" + e.name,
                            e.link ? std::optional<Link>(*e.link) : std::nullopt});
    // NTFS returns a folder's names in the order of their upper-cased forms.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return CompareNoCase(a.name, b.name) < 0; });
    return out;
}

// The DOS forms the system turns a pattern into: ? is DOS_QM (>), * before
// a dot is DOS_STAR (<), a dot before ? or * or at the end is DOS_DOT (").
std::u16string DosPattern(const std::u16string& p) {
    if (p == u"*.*") return u"*";
    std::u16string out = p;
    for (size_t i = 0; i < p.size(); ++i) {
        const char16_t next = i + 1 < p.size() ? p[i + 1] : 0;
        if (p[i] == u'?') out[i] = u'>';
        else if (p[i] == u'*' && next == u'.') out[i] = u'<';
        else if (p[i] == u'.' && (next == u'?' || next == u'*' || next == 0)) out[i] = u'"';
    }
    return out;
}

bool MatchDos(const std::u16string& pat, const std::u16string& name) {
    const size_t P = pat.size(), N = name.size();
    // A name whose only dots lead it (".profile", "..") has no extension.
    const size_t firstOther = name.find_first_not_of(u'.');
    const size_t lastDot = firstOther == std::u16string::npos || name.rfind(u'.') < firstOther
                               ? std::u16string::npos
                               : name.rfind(u'.');
    // reach[pi][ni]: pattern from pi matches name from ni; filled back to front.
    std::vector<char> reach((P + 1) * (N + 1), 0);
    auto at = [&](size_t pi, size_t ni) -> char& { return reach[pi * (N + 1) + ni]; };
    at(P, N) = 1;
    for (size_t pi = P; pi-- > 0;) {
        for (size_t ni = N + 1; ni-- > 0;) {
            const char16_t c = pat[pi];
            const bool more = ni < N;
            bool ok = false;
            switch (c) {
                case u'*': ok = at(pi + 1, ni) || (more && at(pi, ni + 1)); break;
                case u'<':   // up to, not over, the name's last dot
                    ok = at(pi + 1, ni) || (more && (lastDot == std::u16string::npos || ni < lastDot) && at(pi, ni + 1));
                    break;
                case u'>': ok = (!more || name[ni] == u'.') ? at(pi + 1, ni) : at(pi + 1, ni + 1); break;
                case u'"': ok = !more ? at(pi + 1, ni) : (name[ni] == u'.' && at(pi + 1, ni + 1)); break;
                default: ok = more && FoldChar(c) == FoldChar(name[ni]) && at(pi + 1, ni + 1); break;
            }
            at(pi, ni) = ok;
        }
    }
    return at(0, 0) != 0;
}

// A search in progress (the payload of a "find" handle): NTFS goes on from
// the last name it returned, so names removed meanwhile do not upset it.
struct FindState {
    std::string dirPath;
    std::vector<std::u16string> dirParts;
    std::u16string pattern;   // DOS form
    bool dots = true;         // "." and ".." (not in a drive's root)
    int phase = 0;            // 0: ".", 1: "..", 2: the folder's names
    std::u16string cursor;
    bool started = false;
    // The folder's names as last listed, while the drive's folders are
    // unchanged (`listedAt` is the drive's generation then), and where the
    // search stands in them: each next name costs no new listing.
    std::vector<Entry> listed;
    uint64_t listedAt = 0;
    size_t next = 0;
};

// The W form hands the name back as it is stored.
void FindName(const std::u16string& name, WCHAR (&out)[MAX_PATH]) {
    const size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(out, name.data(), n * sizeof(WCHAR));
}

// The A form converts it as the system converts any name for a narrow
// call, to the machine's ANSI code page: whatever the conversion makes of
// a character (a best fit, or '?') is what the program reads.
void FindName(const std::u16string& name, CHAR (&out)[MAX_PATH]) {
    std::string ansi = ToAnsi(name);
    if (ansi.size() >= MAX_PATH) ansi.resize(MAX_PATH - 1);
    std::memcpy(out, ansi.data(), ansi.size());
}

// The record of one entry a search found, but for its name, which each
// form writes in its own way (FindName).
template <typename Data>
void FillFindData(const FilesState& s, const std::u16string& name, const Node& n, Data* d) {
    std::memset(d, 0, sizeof *d);
    d->dwFileAttributes = ReportedAttributes(s, n);
    if (n.link) d->dwReserved0 = ReparseTag(*n.link);
    if (!n.folder) {
        const uint64_t size = SizeOnDrive(s, n.drivePath);
        d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        d->nFileSizeLow = static_cast<DWORD>(size);
    }
    FindName(name, d->cFileName);
}

template <typename Data>
bool NextFound(FilesState& s, FindState& f, Data* d) {
    if (!s.Tree().IsFolder(f.dirPath)) return false;
    while (f.phase < 2) {
        const std::u16string dot = f.phase == 0 ? u"." : u"..";
        ++f.phase;
        // A pattern of question marks alone takes "." and ".." too.
        const bool questionsOnly = !f.pattern.empty() && f.pattern.find_first_not_of(u'>') == std::u16string::npos;
        if (!f.dots || !(questionsOnly || MatchDos(f.pattern, dot))) continue;
        Node n;
        n.exists = n.folder = true;
        n.parts = f.dirParts;
        if (f.phase == 2 && !n.parts.empty()) n.parts.pop_back();
        n.root = n.parts.empty();
        if (d) FillFindData(s, dot, n, d);
        return true;
    }
    if (f.listed.empty() || f.listedAt != s.Tree().Generation()) {
        f.listed = ListFolder(s, f.dirPath);
        f.listedAt = s.Tree().Generation();
        f.next = 0;
        if (f.started)
            while (f.next < f.listed.size() && CompareNoCase(f.listed[f.next].name, f.cursor) <= 0) ++f.next;
    }
    while (f.next < f.listed.size()) {
        const Entry& e = f.listed[f.next++];
        if (!MatchDos(f.pattern, e.name)) continue;
        f.started = true;
        f.cursor = e.name;
        Node n;
        n.exists = true;
        n.folder = e.folder;
        n.link = e.link;
        n.drivePath = e.drivePath;
        n.parts = f.dirParts;
        n.parts.push_back(e.name);
        if (d) FillFindData(s, e.name, n, d);
        return true;
    }
    return false;
}

// ---- the helpers' path handling ----

Parsed ParseHelper(const FilesState& s, const std::string& path, bool wildcardLast = false) {
    Parsed p = ParsePath(Utf8ToWide(path), Utf8ToWide(s.currentDirectory), wildcardLast, false);
    if (p.error) throw std::runtime_error("files: cannot take the path \"" + path + "\" (error " + std::to_string(p.error) + ")");
    return p;
}

// Makes every missing folder of `parts` (all of them when `withLast`),
// going through links as the calls do.
void MakeFolders(FilesState& s, const std::vector<std::u16string>& parts, bool withLast, const std::string& what) {
    const size_t count = withLast ? parts.size() : (parts.empty() ? 0 : parts.size() - 1);
    Parsed prefix;
    for (size_t i = 0; i < count; ++i) {
        prefix.parts.push_back(parts[i]);
        const Node n = Resolve(s, prefix);
        if (n.error) throw std::runtime_error("files: cannot make a folder for " + what);
        if (!n.exists) {
            if (s.Tree().MakeFolder(n.drivePath) != 0) throw std::runtime_error("files: cannot make a folder for " + what);
        } else if (!n.folder) {
            throw std::runtime_error("files: a file is in the way of " + what);
        }
    }
}

// A link entry at `path`, its folders made as for a file.
void MakeLinkEntry(FilesState& s, const std::string& path, bool folder, const Link& link) {
    const std::string& t = link.target;
    const bool full = (t.size() >= 3 && t[1] == ':' && t[2] == '\\') || t.compare(0, 2, "\\\\") == 0;
    if (!full) throw std::runtime_error("files: the target of " + path + " is no full path: " + t);
    const Parsed p = ParseHelper(s, path);
    if (p.parts.empty()) throw std::runtime_error("files: the drive root cannot be a link");
    MakeFolders(s, p.parts, false, path);
    const Node n = Resolve(s, p, false);
    if (n.error || n.exists || s.Tree().MakeLink(n.drivePath, folder, link) != 0)
        throw std::runtime_error("files: cannot make a link at " + path);
    s.meta[n.Key()] = FileMeta{folder ? 0u : static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), false};
}

std::string Printable(const std::vector<BYTE>& bytes, bool* isText) {
    *isText = true;
    for (BYTE b : bytes)
        if (!((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r')) *isText = false;
    if (*isText) return std::string(bytes.begin(), bytes.end());
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (BYTE b : bytes) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

std::vector<BYTE> FromHex(const std::string& hex) {
    auto val = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error("files: bad hex content");
    };
    if (hex.size() % 2) throw std::runtime_error("files: hex content of odd length");
    std::vector<BYTE> out;
    for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<BYTE>(val(hex[i]) * 16 + val(hex[i + 1])));
    return out;
}

}  // namespace

// ---- OpenFile, FilesState ----

FilesState::FilesState() : drive_(std::make_unique<Drive>()) {
    // What every Windows installation has below its system folder.
    for (const char* dir : {"/Windows", "/Windows/System32", "/Windows/System32/spool", "/Windows/System32/spool/drivers",
                            "/Windows/System32/spool/drivers/x64", "/Windows/System32/spool/drivers/x64/3",
                            "/Windows/System32/spool/drivers/W32X86", "/Windows/System32/spool/drivers/W32X86/3",
                            "/Windows/inf", "/Windows/SysWOW64"})
        drive_->MakeFolder(dir);
}

FilesState::~FilesState() = default;

void FilesState::ClearTree() {
    drive_->Clear();
    meta.clear();
}

void FilesState::WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    const Parsed p = ParseHelper(*this, path);
    if (p.parts.empty()) throw std::runtime_error("files: cannot write the drive root");
    MakeFolders(*this, p.parts, false, path);
    const Node n = Resolve(*this, p);
    if (n.exists && n.folder) throw std::runtime_error("files: " + path + " is a folder");
    if (Tree().WriteFile(n.drivePath, bytes) != 0) throw std::runtime_error("files: cannot write " + path);
    if (!n.exists) meta[n.Key()] = FileMeta{FILE_ATTRIBUTE_ARCHIVE, false};
}

void FilesState::WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<BYTE>(text.begin(), text.end()));
}

void FilesState::MakeFolder(const std::string& path) {
    const Parsed p = ParseHelper(*this, path);
    MakeFolders(*this, p.parts, true, path);
}

bool FilesState::Exists(const std::string& path) const { return Resolve(*this, ParseHelper(*this, path), false).exists; }

bool FilesState::IsFolder(const std::string& path) const {
    const Node n = Resolve(*this, ParseHelper(*this, path), false);
    return n.exists && n.folder;
}

std::optional<std::vector<BYTE>> FilesState::ReadBytes(const std::string& path) const {
    const Node n = Resolve(*this, ParseHelper(*this, path));
    if (!n.exists || n.folder) return std::nullopt;
    return ReadFromDrive(*this, n.drivePath);
}

std::string FilesState::ReadText(const std::string& path) const {
    const auto bytes = ReadBytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void FilesState::MakeJunction(const std::string& path, const std::string& target) {
    MakeLinkEntry(*this, path, true, Link{Link::Junction, target});
}

void FilesState::MakeSymbolicLink(const std::string& path, const std::string& target, bool folder) {
    MakeLinkEntry(*this, path, folder, Link{Link::SymbolicLink, target});
}

void FilesState::BeforeCall(const std::string& call, int occurrence, std::function<void(FilesState&)> action) {
    planned_.push_back(Planned{call, occurrence, 0, std::move(action)});
}

void FilesState::RunBeforeCall(const std::string& call) {
    // By index and with the action copied: an action may plan another.
    for (size_t i = 0; i < planned_.size(); ++i) {
        if (planned_[i].call != call || ++planned_[i].seen != planned_[i].occurrence) continue;
        const auto action = planned_[i].action;
        action(*this);
    }
}

void FilesState::SetReadOnly(const std::string& path, bool readOnly) {
    const Node n = Resolve(*this, ParseHelper(*this, path), false);
    if (!n.exists || n.root) throw std::runtime_error("files: no file or folder " + path);
    DWORD& a = meta[n.Key()].attributes;
    a = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

void FilesState::SetInUse(const std::string& path, bool inUse) {
    const Node n = Resolve(*this, ParseHelper(*this, path), false);
    if (!n.exists || n.root) throw std::runtime_error("files: no file or folder " + path);
    meta[n.Key()].inUse = inUse;
}

DWORD FilesState::Attributes(const std::string& path) const {
    const Node n = Resolve(*this, ParseHelper(*this, path), false);
    return n.exists ? ReportedAttributes(*this, n) : INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> FilesState::List(const std::string& folder) const {
    const Node n = Resolve(*this, ParseHelper(*this, folder));
    std::vector<std::string> out;
    if (!n.exists || !n.folder) return out;
    for (const Entry& e : ListFolder(*this, n.drivePath)) out.push_back(WideToUtf8(e.name));
    return out;
}

bool FilesState::Remove(const std::string& path) {
    const Node n = Resolve(*this, ParseHelper(*this, path), false);
    if (!n.exists || n.root) return false;
    const bool removed = Tree().RemoveAll(n.drivePath);
    ForgetTree(*this, n.Key());
    return removed;
}

// ---- JSON: {"currentDirectory": ..., "entries": [{"path", "folder" | "text" | "hex", "link" + "target",
//                                                   "attributes", "inUse"}]} ----
// "link" is "junction" or "symlink" (with "folder" for a folder link).

namespace {

void SaveTree(const FilesState& s, const std::string& dir, std::vector<std::u16string>& parts, Json& entries) {
    for (const Entry& e : ListFolder(s, dir)) {
        parts.push_back(e.name);
        Json j = Json::object();
        const std::string key = KeyOf(parts);
        j["path"] = DisplayOf(parts);
        if (e.folder) j["folder"] = true;
        if (e.link) {
            j["link"] = e.link->kind == Link::Junction ? "junction" : "symlink";
            j["target"] = e.link->target;
        }
        const DWORD a = StoredAttributes(s, key);
        if (a || !e.folder) j["attributes"] = a;
        if (InUse(s, key)) j["inUse"] = true;
        if (!e.folder && !e.link) {
            bool isText = false;
            const std::string content = Printable(ReadFromDrive(s, e.drivePath).value_or(std::vector<BYTE>{}), &isText);
            j[isText ? "text" : "hex"] = content;
        }
        entries.push_back(j);
        if (e.folder && !e.link) SaveTree(s, e.drivePath, parts, entries);
        parts.pop_back();
    }
}

}  // namespace

void SaveFiles(const FilesState& s, Json& j) {
    j = Json::object();
    j["currentDirectory"] = s.currentDirectory;
    if (!s.shares.empty()) j["shares"] = s.shares;
    Json entries = Json::array();
    std::vector<std::u16string> parts;
    SaveTree(s, "", parts, entries);
    j["entries"] = entries;
}

// The document describes the whole drive: what it does not list is not there.
void LoadFiles(FilesState& s, const Json& j) {
    if (j.contains("currentDirectory")) s.currentDirectory = j["currentDirectory"].get<std::string>();
    if (j.contains("shares")) s.shares = j["shares"].get<std::vector<std::string>>();
    if (!j.contains("entries")) return;
    s.ClearTree();
    for (const auto& e : j.at("entries")) {
        const std::string path = e.at("path").get<std::string>();
        if (e.contains("link")) {
            const std::string kind = e["link"].get<std::string>();
            if (kind != "junction" && kind != "symlink") throw std::runtime_error("files: unknown link kind " + kind);
            const std::string target = e.at("target").get<std::string>();
            if (kind == "junction") s.MakeJunction(path, target);
            else s.MakeSymbolicLink(path, target, e.value("folder", false));
        } else if (e.value("folder", false)) {
            s.MakeFolder(path);
        } else if (e.contains("hex")) {
            s.WriteBytes(path, FromHex(e["hex"].get<std::string>()));
        } else {
            s.WriteText(path, e.value("text", std::string()));
        }
        const Node n = Resolve(s, ParseHelper(s, path), false);
        FileMeta& m = s.meta[n.Key()];
        if (e.contains("attributes")) m.attributes = e["attributes"].get<DWORD>() & kSettable;
        m.inUse = e.value("inUse", false);
    }
}

// ---- the calls' shared steps ----

namespace {

FilesState& Files() { return Current().files; }

// A path as a file call receives it: an A form's is converted from the
// machine's ANSI code page, a W form's taken as it is.
std::u16string PathText(LPCSTR s) { return FromAnsi(s); }
std::u16string PathText(LPCWSTR s) { return s; }

// The A forms refuse paths of MAX_PATH characters and more; so do the W
// forms, unless the path begins with "\\?\".
template <typename Ch>
Parsed ParseArg(const Ch* name, bool wildcardLast) {
    if (!name) {
        Parsed p;
        p.error = ERROR_PATH_NOT_FOUND;
        return p;
    }
    const std::u16string text = PathText(name);
    const bool limit = std::is_same_v<Ch, char> || text.compare(0, 4, u"\\\\?\\") != 0;
    Parsed p = ParsePath(text, Utf8ToWide(Files().currentDirectory), wildcardLast, limit);
    // A 32-bit program's calls pass the redirector; the helpers above do not.
    if (!p.error) RedirectSystemFolder(p.parts);
    return p;
}

// `followLast` false: a link at the end is the node itself.
template <typename Ch>
Node ResolveArg(const Ch* name, bool wildcardLast, Parsed* parsed = nullptr, bool followLast = true) {
    const Parsed p = ParseArg(name, wildcardLast);
    if (parsed) *parsed = p;
    return Resolve(Files(), p, followLast);
}

// What a call hands back in its form's characters: the A forms convert to
// the machine's ANSI code page, the W forms hand it back as it is.
template <typename Ch>
std::basic_string<Ch> Answer(const std::u16string& s);
template <>
std::string Answer<char>(const std::u16string& s) { return ToAnsi(s); }
template <>
std::u16string Answer<char16_t>(const std::u16string& s) { return s; }

// An answer as the journal shows it: an A form's bytes as they are, a W
// form's in UTF-8.
std::string Shown(const std::string& s) { return "\"" + s + "\""; }
std::string Shown(const std::u16string& s) { return "\"" + WideToUtf8(s) + "\""; }

// Every file call starts here: its journal entry, then whatever a test
// planned to happen just before it (FilesState::BeforeCall).
class FileCall : public ApiCall {
public:
    FileCall(const char* name, std::vector<std::string> args) : ApiCall(name, std::move(args)) {
        Files().RunBeforeCall(name);
    }
};

// The node, or the error the calls give for a file that is not there.
DWORD MissingError(const Node& n) {
    if (n.error) return n.error;
    return n.exists ? 0 : ERROR_FILE_NOT_FOUND;
}

// The running spooler holds the files of the drivers it has loaded.
bool HeldBySpooler(const std::string& key) {
    if (!HasCurrent()) return false;
    for (const auto& path : SpoolerHeldFiles(Current())) {
        const Parsed p = ParsePath(Utf8ToWide(path), u"C:\\", false, false);
        if (!p.error && KeyOf(p.parts) == key) return true;
    }
    return false;
}

DWORD Blocked(FilesState& s, const Node& n, DWORD rights, DWORD share) {
    if (InUse(s, n.Key()) || HeldBySpooler(n.Key())) return ERROR_SHARING_VIOLATION;
    if (SharingConflict(s, n.Key(), rights, share)) return ERROR_SHARING_VIOLATION;
    return 0;
}

OpenFile* FileOf(HANDLE h) {
    HandleEntry* e = Current().FindHandle(h, "file");
    return e ? static_cast<OpenFile*>(e->payload.get()) : nullptr;
}

std::string H(HANDLE h) { return Hex(reinterpret_cast<uintptr_t>(h)); }

// `path` with its first `from.size()` characters (a folder's key or
// display path) replaced by `to`, when it is that folder or below it.
bool Rebase(std::string& path, const std::string& from, const std::string& to) {
    if (path != from && path.compare(0, from.size() + 1, from + "\\") != 0) return false;
    path = to + path.substr(from.size());
    return true;
}

// The entry a handle holds, looked up where the handle says it is; not
// there when it has been removed (or another took its name).
Node HeldNode(const FilesState& s, const OpenFile& f) {
    Node n = Resolve(s, ParsePath(Utf8ToWide(f.path), u"C:\\", false, false), false);
    if (n.exists && !n.root && s.Tree().Id(n.drivePath) != f.id) n.exists = false;
    return n;
}

}  // namespace

bool FilesState::Move(const std::string& from, const std::string& to) {
    const Node a = Resolve(*this, ParseHelper(*this, from), false);
    const Node b = Resolve(*this, ParseHelper(*this, to), false);
    if (a.error || !a.exists || a.root || b.error || b.exists) return false;
    const std::string oldKey = a.Key(), newKey = b.Key();
    if (InUse(*this, oldKey) || HeldBySpooler(oldKey) || SharingConflict(*this, oldKey, kDelete, 7)) return false;
    if (Tree().Move(a.drivePath, b.drivePath) != 0) return false;
    // The side table and the open handles go along with what they describe.
    std::map<std::string, FileMeta> moved;
    for (auto it = meta.begin(); it != meta.end();) {
        std::string key = it->first;
        if (!Rebase(key, oldKey, newKey)) {
            ++it;
            continue;
        }
        moved[key] = it->second;
        it = meta.erase(it);
    }
    meta.insert(moved.begin(), moved.end());
    const std::string oldPath = DisplayOf(a.parts), newPath = DisplayOf(b.parts);
    for (const auto& weak : openFiles)
        if (auto f = weak.lock(); f && Rebase(f->key, oldKey, newKey)) f->path = newPath + f->path.substr(oldPath.size());
    return true;
}

}  // namespace sim

namespace sim {

namespace {

// The calls that take or hand back a path, written once for both forms:
// Ch is char for an A form, WCHAR for a W form.

template <typename Ch, typename Data>
HANDLE FindFirstFileT(const char* callName, const Ch* name, Data* data) {
    FileCall call(callName, {Arg(name)});
    if (call.Faulted()) return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, call.Fault());
    if (!data) return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, ERROR_INVALID_PARAMETER);
    const Parsed p = ParseArg(name, true);
    if (p.error) return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, p.error);
    // A pattern ending in a backslash, or the bare root, names no entry to find.
    if (p.parts.empty() || p.trailingSlash) return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, ERROR_FILE_NOT_FOUND);
    Parsed dirPath = p;
    const std::u16string pattern = dirPath.parts.back();
    dirPath.parts.pop_back();
    const Node dir = Resolve(Files(), dirPath);
    if (dir.error || !dir.exists) return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, ERROR_PATH_NOT_FOUND);
    if (!dir.folder) return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, ERROR_DIRECTORY);
    auto state = std::make_shared<FindState>();
    state->dirPath = dir.drivePath;
    state->dirParts = dir.parts;
    state->pattern = DosPattern(pattern);
    state->dots = !dir.root;
    if (!NextFound(Files(), *state, data))
        return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, ERROR_FILE_NOT_FOUND);
    HANDLE h = Current().AddHandle("find", Arg(name), state);
    return call.Handle<HANDLE>(h, true);
}

template <typename Data>
BOOL FindNextFileT(const char* callName, HANDLE h, Data* data) {
    FileCall call(callName, {H(h)});
    HandleEntry* e = Current().FindHandle(h, "find");
    if (!e) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (!data) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    auto* state = static_cast<FindState*>(e->payload.get());
    if (!NextFound(Files(), *state, data)) return call.Bool(FALSE, ERROR_NO_MORE_FILES);
    return call.Bool(TRUE);
}

// Only the move at the next restart is modelled (no product call moves a
// file now). The operation is appended to the Session Manager's
// PendingFileRenameOperations (REG_MULTI_SZ), as Windows keeps it and as
// Session Manager reads it at the restart: the source's NT path
// ("\??\C:\..."), then the destination's ("!" first with
// MOVEFILE_REPLACE_EXISTING), or an empty string for a deletion. As on
// Windows the file need not be there, nor free, now; who may ask (an
// administrator or the system) is not checked: the programs run as the
// system.
template <typename Ch>
BOOL MoveFileExT(const char* callName, const Ch* existing, const Ch* newName, DWORD flags) {
    FileCall call(callName, {Arg(existing), Arg(newName), Hex(flags)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (!(flags & MOVEFILE_DELAY_UNTIL_REBOOT)) return call.Bool(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
    if (flags & MOVEFILE_COPY_ALLOWED) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    // The paths made full but not redirected: the registry keeps them as
    // text, and Session Manager, a 64-bit program, reads them at the
    // restart (no program of ours that marks one runs under WOW64).
    auto fullPath = [](const Ch* name) {
        if (!name) {
            Parsed p;
            p.error = ERROR_PATH_NOT_FOUND;
            return p;
        }
        const std::u16string text = PathText(name);
        const bool limit = std::is_same_v<Ch, char> || text.compare(0, 4, u"\\\\?\\") != 0;
        return ParsePath(text, Utf8ToWide(Files().currentDirectory), false, limit);
    };
    const Parsed from = fullPath(existing);
    if (from.error) return call.Bool(FALSE, from.error);
    if (from.parts.empty()) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    std::u16string to;
    if (newName) {
        const Parsed dest = fullPath(newName);
        if (dest.error) return call.Bool(FALSE, dest.error);
        to = Utf8ToWide(((flags & MOVEFILE_REPLACE_EXISTING) ? "!\\??\\" : "\\??\\") + DisplayOf(dest.parts));
    }
    const std::u16string source = Utf8ToWide("\\??\\" + DisplayOf(from.parts));
    RegKey* key = Current().registry.Create(kSessionManagerKey);
    RegValue* value = key->FindValue(Utf8ToWide(kPendingRenamesValue));
    if (!value) {
        key->values.push_back(RegValue{Utf8ToWide(kPendingRenamesValue), REG_MULTI_SZ, {}});
        value = &key->values.back();
    }
    // The strings so far without the list's closing empty string, then the
    // pair, then the closing one.
    std::u16string list;
    for (size_t i = 0; i + 1 < value->data.size(); i += 2)
        list += static_cast<char16_t>(value->data[i] | value->data[i + 1] << 8);
    if (!list.empty() && list.back() == u'\0') list.pop_back();
    list += source + u'\0' + to + u'\0' + u'\0';
    value->type = REG_MULTI_SZ;
    value->data.clear();
    for (char16_t c : list) {
        value->data.push_back(static_cast<BYTE>(c & 0xFF));
        value->data.push_back(static_cast<BYTE>(c >> 8));
    }
    return call.Bool(TRUE);
}

template <typename Ch>
BOOL DeleteFileT(const char* callName, const Ch* name) {
    FileCall call(callName, {Arg(name)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    Parsed p;
    // A link is removed, not what it names; a folder link is no file.
    const Node n = ResolveArg(name, false, &p, false);
    if (DWORD e = MissingError(n)) return call.Bool(FALSE, e);
    if (n.folder) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    if (p.trailingSlash) return call.Bool(FALSE, ERROR_INVALID_NAME);
    auto& files = Files();
    if (StoredAttributes(files, n.Key()) & FILE_ATTRIBUTE_READONLY) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    if (DWORD e = Blocked(files, n, kDelete, 7)) return call.Bool(FALSE, e);
    if (int e = files.Tree().RemoveFile(n.drivePath)) return call.Bool(FALSE, ErrorOfErrno(e));
    files.meta.erase(n.Key());
    return call.Bool(TRUE);
}

template <typename Ch>
BOOL RemoveDirectoryT(const char* callName, const Ch* name) {
    FileCall call(callName, {Arg(name)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    // A folder link (junction, mounted folder, symbolic link) is removed
    // itself, whatever its target holds: a link entry holds nothing.
    const Node n = ResolveArg(name, false, nullptr, false);
    if (DWORD e = MissingError(n)) return call.Bool(FALSE, e);
    if (!n.folder) return call.Bool(FALSE, ERROR_DIRECTORY);
    if (n.root) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    auto& files = Files();
    if (StoredAttributes(files, n.Key()) & FILE_ATTRIBUTE_READONLY) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    if (DWORD e = Blocked(files, n, kDelete, 7)) return call.Bool(FALSE, e);
    // The process holds its current folder open.
    const Node cwd = Resolve(files, ParsePath(Utf8ToWide(files.currentDirectory), u"C:\\", false, false));
    if (cwd.exists && cwd.Key() == n.Key()) return call.Bool(FALSE, ERROR_SHARING_VIOLATION);
    if (!ListFolder(files, n.drivePath).empty()) return call.Bool(FALSE, ERROR_DIR_NOT_EMPTY);
    if (int e = files.Tree().RemoveFolder(n.drivePath)) return call.Bool(FALSE, ErrorOfErrno(e));
    ForgetTree(files, n.Key());
    return call.Bool(TRUE);
}

template <typename Ch>
DWORD GetFileAttributesT(const char* callName, const Ch* name) {
    FileCall call(callName, {Arg(name)});
    if (call.Faulted()) return call.Handle<DWORD>(INVALID_FILE_ATTRIBUTES, false, call.Fault());
    Parsed p;
    // A link answers with its own attributes.
    const Node n = ResolveArg(name, false, &p, false);
    if (DWORD e = MissingError(n)) return call.Handle<DWORD>(INVALID_FILE_ATTRIBUTES, false, e);
    if (p.trailingSlash && !n.folder) return call.Handle<DWORD>(INVALID_FILE_ATTRIBUTES, false, ERROR_INVALID_NAME);
    const DWORD a = ReportedAttributes(Files(), n);
    return call.Value<DWORD>(a, Hex(a));
}

template <typename Ch>
HANDLE CreateFileT(const char* callName, const Ch* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    FileCall call(callName, {Arg(name), Hex(access), Hex(share), Num(disposition),
                                      Hex(flags)});
    auto fail = [&](DWORD e) { return call.Handle<HANDLE>(INVALID_HANDLE_VALUE, false, e); };
    if (call.Faulted()) return fail(call.Fault());
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return fail(ERROR_INVALID_PARAMETER);
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) return fail(ERROR_INVALID_PARAMETER);   // not modelled
    const DWORD rights = RightsOf(access);
    if (disposition == TRUNCATE_EXISTING && !(rights & kWrite)) return fail(ERROR_INVALID_PARAMETER);
    Parsed p;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not what it names.
    const Node n = ResolveArg(name, false, &p, !(flags & FILE_FLAG_OPEN_REPARSE_POINT));
    if (n.error) return fail(n.error);
    auto& files = Files();
    const std::string key = n.Key();
    auto open = std::make_shared<OpenFile>();
    open->key = key;
    open->path = DisplayOf(n.parts);
    open->access = rights;
    open->share = share & 7;
    DWORD lastError = 0;
    if (n.exists && n.folder) {
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS)) return fail(ERROR_ACCESS_DENIED);
        if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
        if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) return fail(ERROR_ACCESS_DENIED);
        if (SharingConflict(files, key, rights, share)) return fail(ERROR_SHARING_VIOLATION);
        open->folder = true;
        if (disposition == OPEN_ALWAYS) lastError = ERROR_ALREADY_EXISTS;
    } else if (p.trailingSlash) {
        return fail(n.exists ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
    } else if (n.exists) {
        if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
        const DWORD stored = StoredAttributes(files, key);
        const bool rewrite = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        // Read-only refuses writing; delete access is granted (the deletion
        // itself is what the attribute refuses).
        if ((stored & FILE_ATTRIBUTE_READONLY) && ((rights & kWrite) || rewrite)) return fail(ERROR_ACCESS_DENIED);
        // Replacing a hidden or system file must name those attributes again.
        const DWORD guarded = stored & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if (disposition == CREATE_ALWAYS && (flags & guarded) != guarded) return fail(ERROR_ACCESS_DENIED);
        if ((InUse(files, key) || HeldBySpooler(key)) && ((rights & (kWrite | kDelete)) || rewrite))
            return fail(ERROR_SHARING_VIOLATION);
        if (SharingConflict(files, key, rights, share)) return fail(ERROR_SHARING_VIOLATION);
        open->bytes = files.Tree().Contents(n.drivePath);
        if (!open->bytes) return fail(ERROR_ACCESS_DENIED);
        if (rewrite) open->bytes->clear();
        if (disposition == CREATE_ALWAYS) files.meta[key].attributes = (flags & kSettable) | FILE_ATTRIBUTE_ARCHIVE;
        if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) lastError = ERROR_ALREADY_EXISTS;
    } else {
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) return fail(ERROR_FILE_NOT_FOUND);
        int error = 0;
        open->bytes = files.Tree().CreateFile(n.drivePath, &error);
        if (!open->bytes) return fail(ErrorOfErrno(error));
        files.meta[key] = FileMeta{(flags & kSettable) | FILE_ATTRIBUTE_ARCHIVE, false};
    }
    const Node opened = n.exists ? n : Resolve(files, p, !(flags & FILE_FLAG_OPEN_REPARSE_POINT));
    open->id = n.root ? 1 : files.Tree().Id(opened.drivePath);
    open->attributes = ReportedAttributes(files, opened);
    files.openFiles.push_back(open);
    HANDLE h = Current().AddHandle("file", Arg(name), open);
    SetLastError(lastError);
    return call.Handle<HANDLE>(h, true);
}

template <typename Ch>
DWORD GetFinalPathNameT(const char* callName, HANDLE h, Ch* buffer, DWORD size, DWORD flags) {
    FileCall call(callName, {H(h), Num(size), Hex(flags)});
    OpenFile* f = FileOf(h);
    if (!f) return call.Handle<DWORD>(0, false, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Handle<DWORD>(0, false, call.Fault());
    const DWORD volume = flags & ~static_cast<DWORD>(FILE_NAME_OPENED);
    if (volume != VOLUME_NAME_DOS && volume != VOLUME_NAME_GUID && volume != VOLUME_NAME_NT && volume != VOLUME_NAME_NONE)
        return call.Handle<DWORD>(0, false, ERROR_INVALID_PARAMETER);
    // The handle's path is where what it holds is now, the names as stored
    // (no short names here, so the opened and the normalised name agree).
    const std::string below = f->path.substr(2);   // "\\dir\\name", "\\" for the root
    std::string text;
    if (volume == VOLUME_NAME_DOS) text = "\\\\?\\C:" + below;
    else if (volume == VOLUME_NAME_GUID) text = std::string("\\\\?\\") + kVolumeGuid + below;
    else if (volume == VOLUME_NAME_NT) text = std::string("\\Device\\") + kVolumeDevice + below;
    else text = below;
    const auto answer = Answer<Ch>(Utf8ToWide(text));
    if (!buffer || size < answer.size() + 1)
        return call.Value<DWORD>(static_cast<DWORD>(answer.size() + 1), "too small");
    std::memcpy(buffer, answer.c_str(), (answer.size() + 1) * sizeof(Ch));
    return call.Value<DWORD>(static_cast<DWORD>(answer.size()), Shown(answer));
}

// What GetFullPathNameA makes of a path: any drive, UNC and device forms
// included, since it never looks at the disk.
std::u16string FullPathOf(std::u16string in, const std::u16string& cwd) {
    if (in.compare(0, 4, u"\\\\?\\") == 0) return in;   // taken literally
    std::replace(in.begin(), in.end(), u'/', u'\\');
    std::u16string prefix, rest;
    if (in.compare(0, 2, u"\\\\") == 0) {
        // \\server\share or \\.\device: the first two names are the root.
        size_t pos = 2;
        for (int k = 0; k < 2 && pos != std::u16string::npos; ++k) {
            pos = in.find(u'\\', pos);
            if (pos != std::u16string::npos && k == 0) ++pos;
        }
        prefix = pos == std::u16string::npos ? in : in.substr(0, pos);
        rest = pos == std::u16string::npos ? u"" : in.substr(pos);
    } else if (in.size() >= 2 && in[1] == u':') {
        prefix = in.substr(0, 2);
        rest = in.substr(2);
        if (rest.empty() || rest[0] != u'\\') {
            const bool sameDrive = cwd.size() >= 2 && FoldChar(cwd[0]) == FoldChar(in[0]);
            rest = (sameDrive ? cwd.substr(2) : u"") + (rest.empty() ? u"" : u"\\" + rest);
        }
    } else if (!in.empty() && in[0] == u'\\') {
        prefix = cwd.substr(0, 2);
        rest = in;
    } else {
        prefix = cwd.substr(0, 2);
        rest = cwd.substr(2) + u"\\" + in;
    }
    std::vector<std::u16string> parts;
    const auto names = Split(rest);
    for (size_t i = 0; i < names.size(); ++i) {
        std::u16string n = names[i];
        if (n.empty() || n == u".") continue;
        if (n == u"..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        while (!n.empty() && (n.back() == u'.' || n.back() == u' ')) n.pop_back();
        if (!n.empty()) parts.push_back(n);
    }
    std::u16string out = prefix;
    for (const auto& n : parts) out += u"\\" + n;
    if (parts.empty() || (!rest.empty() && rest.back() == u'\\')) out += u"\\";
    return out;
}

// Where the volume that holds a path is mounted, in the path's own spelling
// of the volume; 0 and the error when the system would fail.
// `root` (drive C:'s top as a full path spells it), or the deepest folder
// of `full` below it that is a mounted folder, as `full` spells it.
std::u16string MountPointOf(const std::u16string& full, const std::u16string& root) {
    if (full.size() < root.size() || !EqualNoCase(full.substr(0, root.size()), root)) return root;
    std::vector<std::u16string> names;
    for (const auto& n : Split(full.substr(root.size())))
        if (!n.empty()) names.push_back(n);
    for (size_t k = names.size(); k > 0; --k) {
        std::u16string folder = full.substr(0, root.size());
        for (size_t i = 0; i < k; ++i) folder += (i ? u"\\" : u"") + names[i];
        const Node n = Resolve(Files(), ParsePath(folder, u"C:\\", false, false), false);
        if (n.exists && n.link && IsMountedFolder(*n.link)) return folder + u"\\";
    }
    return root;
}

DWORD VolumePathOf(std::u16string in, std::u16string& out) {
    const bool literal = in.compare(0, 4, u"\\\\?\\") == 0;
    if (!literal) std::replace(in.begin(), in.end(), u'/', u'\\');
    // "\\server\share" when this machine reaches that share.
    auto share = [&](const std::u16string& rest, std::u16string& name) {
        const auto names = Split(rest);
        if (names.size() < 2 || names[0].empty() || names[1].empty()) return false;
        for (const auto& known : Files().shares) {
            const std::u16string wide = Utf8ToWide(known);
            if (EqualNoCase(wide, u"\\\\" + names[0] + u"\\" + names[1])) {
                name = names[0] + u"\\" + names[1];
                return true;
            }
        }
        return false;
    };
    std::u16string name;
    if (in.compare(0, 4, u"\\\\?\\") == 0 || in.compare(0, 4, u"\\\\.\\") == 0) {
        const std::u16string prefix = in.substr(0, 4), rest = in.substr(4);
        if (literal && rest.size() >= 4 && EqualNoCase(rest.substr(0, 4), u"UNC\\")) {
            if (!share(rest.substr(4), name)) return ERROR_INVALID_NAME;   // not reached, or no such share
            out = prefix + rest.substr(0, 4) + name + u"\\";
            return 0;
        }
        const size_t cchVolume = VolumePrefix(rest);
        if (cchVolume == 0) return ERROR_INVALID_NAME;   // a device this machine does not have
        out = prefix + rest.substr(0, cchVolume) + u"\\";
        out = MountPointOf(literal ? in : FullPathOf(in, Utf8ToWide(Files().currentDirectory)), out);
        return 0;
    }
    if (in.compare(0, 2, u"\\\\") == 0) {
        if (!share(in.substr(2), name)) return ERROR_INVALID_NAME;
        out = u"\\\\" + name + u"\\";
        return 0;
    }
    // A drive letter, or no volume qualifier at all (the boot volume); a
    // folder on the way may have the volume mounted in it.
    // A drive this machine lacks, or a "drive" that is no letter, names no volume.
    const bool drive = in.size() >= 2 && in[1] == u':';
    if (drive && !IsDriveC(in[0])) return ERROR_FILE_NOT_FOUND;
    out = drive ? in.substr(0, 2) + u"\\" : u"C:\\";
    out = MountPointOf(FullPathOf(in, Utf8ToWide(Files().currentDirectory)), out);
    return 0;
}

template <typename Ch>
BOOL GetVolumePathNameT(const char* callName, const Ch* name, Ch* buffer, DWORD size) {
    FileCall call(callName, {Arg(name), Num(size)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (!name || !buffer) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    if (!*name) return call.Bool(FALSE, NO_ERROR);   // fails, and says nothing
    std::u16string volume;
    if (DWORD e = VolumePathOf(PathText(name), volume)) return call.Bool(FALSE, e);
    auto answer = Answer<Ch>(volume);
    // One character short: the answer comes without its closing backslash.
    if (size == answer.size()) answer.pop_back();
    if (size < answer.size() + 1) return call.Bool(FALSE, ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(buffer, answer.c_str(), (answer.size() + 1) * sizeof(Ch));
    return call.Value<BOOL>(TRUE, "TRUE " + Shown(answer));
}

template <typename Ch>
DWORD GetFullPathNameT(const char* callName, const Ch* name, DWORD size, Ch* buffer, Ch** filePart) {
    FileCall call(callName, {Arg(name), Num(size)});
    if (filePart) *filePart = nullptr;
    if (call.Faulted()) return call.Handle<DWORD>(0, false, call.Fault());
    if (!name || !*name) return call.Handle<DWORD>(0, false, ERROR_INVALID_NAME);
    const auto full = Answer<Ch>(FullPathOf(PathText(name), Utf8ToWide(Files().currentDirectory)));
    if (!buffer || size < full.size() + 1) return call.Value<DWORD>(static_cast<DWORD>(full.size() + 1), "too small");
    std::memcpy(buffer, full.c_str(), (full.size() + 1) * sizeof(Ch));
    if (filePart) {
        const size_t slash = full.rfind(Ch('\\'));
        *filePart = (slash == full.npos || slash + 1 == full.size()) ? nullptr : buffer + slash + 1;
    }
    return call.Value<DWORD>(static_cast<DWORD>(full.size()), Shown(full));
}

}  // namespace

}  // namespace sim

using sim::Current;

extern "C" {

HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data) {
    return sim::FindFirstFileT("FindFirstFileA", name, data);
}
HANDLE WINAPI FindFirstFileW(LPCWSTR name, LPWIN32_FIND_DATAW data) {
    return sim::FindFirstFileT("FindFirstFileW", name, data);
}
BOOL WINAPI FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA data) { return sim::FindNextFileT("FindNextFileA", h, data); }
BOOL WINAPI FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) { return sim::FindNextFileT("FindNextFileW", h, data); }

BOOL WINAPI FindClose(HANDLE h) {
    sim::FileCall call("FindClose", {sim::H(h)});
    if (!Current().RemoveHandle(h, "find")) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    return call.Bool(TRUE);
}

BOOL WINAPI DeleteFileA(LPCSTR name) { return sim::DeleteFileT("DeleteFileA", name); }
BOOL WINAPI DeleteFileW(LPCWSTR name) { return sim::DeleteFileT("DeleteFileW", name); }
BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
    return sim::MoveFileExT("MoveFileExA", existing, newName, flags);
}
BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
    return sim::MoveFileExT("MoveFileExW", existing, newName, flags);
}
BOOL WINAPI RemoveDirectoryA(LPCSTR name) { return sim::RemoveDirectoryT("RemoveDirectoryA", name); }
BOOL WINAPI RemoveDirectoryW(LPCWSTR name) { return sim::RemoveDirectoryT("RemoveDirectoryW", name); }

BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
    sim::FileCall call("CreateDirectoryA", {sim::Arg(name)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    const sim::Node n = sim::ResolveArg(name, false, nullptr, false);
    if (n.error) return call.Bool(FALSE, n.error);
    if (n.exists) return call.Bool(FALSE, ERROR_ALREADY_EXISTS);
    if (int e = sim::Files().Tree().MakeFolder(n.drivePath)) return call.Bool(FALSE, sim::ErrorOfErrno(e));
    sim::Files().meta.erase(n.Key());
    return call.Bool(TRUE);
}

BOOL WINAPI CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    sim::FileCall call("CopyFileA", {sim::Arg(from), sim::Arg(to), sim::Num(failIfExists)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    auto& files = sim::Files();
    const sim::Node src = sim::ResolveArg(from, false);
    if (DWORD e = sim::MissingError(src)) return call.Bool(FALSE, e);
    if (src.folder) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    // The source is read sharing reading and writing: a file another
    // program holds open for writing, letting others read, still copies.
    if (sim::SharingConflict(files, src.Key(), sim::kRead, FILE_SHARE_READ | FILE_SHARE_WRITE))
        return call.Bool(FALSE, ERROR_SHARING_VIOLATION);
    sim::Parsed dp;
    const sim::Node dst = sim::ResolveArg(to, false, &dp);
    if (dst.error) return call.Bool(FALSE, dst.error);
    if (dst.Key() == src.Key()) return call.Bool(FALSE, ERROR_SHARING_VIOLATION);
    if (dst.exists) {
        if (dst.folder) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
        if (failIfExists) return call.Bool(FALSE, ERROR_FILE_EXISTS);
        if (sim::StoredAttributes(files, dst.Key()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
            return call.Bool(FALSE, ERROR_ACCESS_DENIED);
        if (DWORD e = sim::Blocked(files, dst, sim::kWrite, 0)) return call.Bool(FALSE, e);
    } else if (dp.trailingSlash) {
        return call.Bool(FALSE, ERROR_INVALID_NAME);
    }
    const auto bytes = sim::ReadFromDrive(files, src.drivePath);
    if (!bytes) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    if (int e = files.Tree().WriteFile(dst.drivePath, *bytes)) return call.Bool(FALSE, sim::ErrorOfErrno(e));
    // The copy takes the source's attributes.
    files.meta[dst.Key()] = sim::FileMeta{sim::StoredAttributes(files, src.Key()), false};
    return call.Bool(TRUE);
}

DWORD WINAPI GetFileAttributesA(LPCSTR name) { return sim::GetFileAttributesT("GetFileAttributesA", name); }
DWORD WINAPI GetFileAttributesW(LPCWSTR name) { return sim::GetFileAttributesT("GetFileAttributesW", name); }

BOOL WINAPI GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    sim::FileCall call("GetFileAttributesExA", {sim::Arg(name), sim::Num(level)});
    // A failed call writes nothing: the caller's record keeps whatever its
    // memory held, which for a record on the stack is anything. It is
    // filled with a pattern that no answer has (no folder, a size of
    // petabytes), so that a caller that reads it anyway reads nonsense.
    auto failed = [&](DWORD e) {
        if (info && level == GetFileExInfoStandard) std::memset(info, 0xA5, sizeof(WIN32_FILE_ATTRIBUTE_DATA));
        return call.Bool(FALSE, e);
    };
    if (call.Faulted()) return failed(call.Fault());
    if (level != GetFileExInfoStandard || !info) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    sim::Parsed p;
    const sim::Node n = sim::ResolveArg(name, false, &p, false);
    if (DWORD e = sim::MissingError(n)) return failed(e);
    if (p.trailingSlash && !n.folder) return failed(ERROR_INVALID_NAME);
    auto* d = static_cast<LPWIN32_FILE_ATTRIBUTE_DATA>(info);
    std::memset(d, 0, sizeof *d);
    d->dwFileAttributes = sim::ReportedAttributes(sim::Files(), n);
    if (!n.folder) {
        const uint64_t size = sim::SizeOnDrive(sim::Files(), n.drivePath);
        d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        d->nFileSizeLow = static_cast<DWORD>(size);
    }
    return call.Bool(TRUE);
}

BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes) {
    sim::FileCall call("SetFileAttributesA", {sim::Arg(name), sim::Hex(attributes)});
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    sim::Parsed p;
    const sim::Node n = sim::ResolveArg(name, false, &p, false);
    if (DWORD e = sim::MissingError(n)) return call.Bool(FALSE, e);
    if (p.trailingSlash && !n.folder) return call.Bool(FALSE, ERROR_INVALID_NAME);
    if (!n.root) sim::Files().meta[n.Key()].attributes = attributes & sim::kSettable;
    return call.Bool(TRUE);
}

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                          DWORD flags, HANDLE) {
    return sim::CreateFileT("CreateFileA", name, access, share, disposition, flags);
}
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                          DWORD flags, HANDLE) {
    return sim::CreateFileT("CreateFileW", name, access, share, disposition, flags);
}

BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
    sim::FileCall call("ReadFile", {sim::H(h), sim::Num(toRead)});
    if (read) *read = 0;
    sim::OpenFile* f = sim::FileOf(h);
    if (!f) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (!read && !ov) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    if (f->folder) return call.Bool(FALSE, ERROR_INVALID_FUNCTION);
    if (!(f->access & sim::kRead)) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    if (!buffer && toRead) return call.Bool(FALSE, 998 /* ERROR_NOACCESS */);
    unsigned long long pos = f->position;
    if (ov) pos = (static_cast<unsigned long long>(ov->OffsetHigh) << 32) | ov->Offset;
    const std::vector<BYTE>& data = *f->bytes;
    const size_t got = pos < data.size() ? static_cast<size_t>(std::min<unsigned long long>(toRead, data.size() - pos)) : 0;
    if (got) std::memcpy(buffer, data.data() + pos, got);
    if (ov && got == 0 && toRead) return call.Bool(FALSE, ERROR_HANDLE_EOF);
    f->position = pos + static_cast<unsigned long long>(got);
    if (read) *read = static_cast<DWORD>(got);
    return call.Bool(TRUE);
}

BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
    sim::FileCall call("WriteFile", {sim::H(h), sim::Num(toWrite)});
    if (written) *written = 0;
    sim::OpenFile* f = sim::FileOf(h);
    if (!f) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (!written && !ov) return call.Bool(FALSE, ERROR_INVALID_PARAMETER);
    if (f->folder) return call.Bool(FALSE, ERROR_INVALID_FUNCTION);
    if (!(f->access & sim::kWrite)) return call.Bool(FALSE, ERROR_ACCESS_DENIED);
    if (!buffer && toWrite) return call.Bool(FALSE, 998 /* ERROR_NOACCESS */);
    unsigned long long pos = f->position;
    if (ov) pos = (static_cast<unsigned long long>(ov->OffsetHigh) << 32) | ov->Offset;
    // The drive holds 1 GiB of any one file: a write beyond that finds the disk full.
    if (pos + toWrite > sim::kLargestFile) return call.Bool(FALSE, 112 /* ERROR_DISK_FULL */);
    std::vector<BYTE>& data = *f->bytes;
    if (toWrite) {
        if (data.size() < pos + toWrite) data.resize(static_cast<size_t>(pos + toWrite));   // a gap reads as zeros
        std::memcpy(data.data() + pos, buffer, toWrite);
    }
    const DWORD put = toWrite;
    f->position = pos + static_cast<unsigned long long>(put);
    if (written) *written = static_cast<DWORD>(put);
    return call.Bool(TRUE);
}

DWORD WINAPI GetFileSize(HANDLE h, LPDWORD high) {
    sim::FileCall call("GetFileSize", {sim::H(h)});
    sim::OpenFile* f = sim::FileOf(h);
    if (!f) return call.Handle<DWORD>(INVALID_FILE_SIZE, false, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Handle<DWORD>(INVALID_FILE_SIZE, false, call.Fault());
    const unsigned long long size = f->folder ? 0 : f->bytes->size();
    if (high) *high = static_cast<DWORD>(size >> 32);
    SetLastError(NO_ERROR);
    return call.Value<DWORD>(static_cast<DWORD>(size), sim::Num(static_cast<int64_t>(size)));
}

BOOL WINAPI GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
    sim::FileCall call("GetFileSizeEx", {sim::H(h)});
    sim::OpenFile* f = sim::FileOf(h);
    if (!f) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (!size) return call.Bool(FALSE, 998 /* ERROR_NOACCESS */);
    size->QuadPart = f->folder ? 0 : static_cast<LONGLONG>(f->bytes->size());
    return call.Bool(TRUE);
}

BOOL WINAPI GetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
    sim::FileCall call("GetFileInformationByHandle", {sim::H(h)});
    sim::OpenFile* f = sim::FileOf(h);
    if (!f) return call.Bool(FALSE, ERROR_INVALID_HANDLE);
    if (call.Faulted()) return call.Bool(FALSE, call.Fault());
    if (!info) return call.Bool(FALSE, 998 /* ERROR_NOACCESS */);
    auto& files = sim::Files();
    const sim::Node n = sim::HeldNode(files, *f);
    std::memset(info, 0, sizeof *info);
    // What the handle holds as it is now; as the open found it once it is gone.
    info->dwFileAttributes = n.exists ? sim::ReportedAttributes(files, n) : f->attributes;
    info->dwVolumeSerialNumber = sim::kVolumeSerial;
    const unsigned long long size = f->folder ? 0 : f->bytes->size();
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    info->nNumberOfLinks = n.exists ? 1 : 0;
    info->nFileIndexHigh = static_cast<DWORD>(f->id >> 32);
    info->nFileIndexLow = static_cast<DWORD>(f->id);
    return call.Value<BOOL>(TRUE, "TRUE " + sim::Hex(info->dwFileAttributes));
}

DWORD WINAPI GetFinalPathNameByHandleA(HANDLE h, LPSTR buffer, DWORD size, DWORD flags) {
    return sim::GetFinalPathNameT("GetFinalPathNameByHandleA", h, buffer, size, flags);
}
DWORD WINAPI GetFinalPathNameByHandleW(HANDLE h, LPWSTR buffer, DWORD size, DWORD flags) {
    return sim::GetFinalPathNameT("GetFinalPathNameByHandleW", h, buffer, size, flags);
}

BOOL WINAPI GetVolumePathNameA(LPCSTR name, LPSTR buffer, DWORD size) {
    return sim::GetVolumePathNameT("GetVolumePathNameA", name, buffer, size);
}
BOOL WINAPI GetVolumePathNameW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    return sim::GetVolumePathNameT("GetVolumePathNameW", name, buffer, size);
}

DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
    return sim::GetFullPathNameT("GetFullPathNameA", name, size, buffer, filePart);
}
DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    return sim::GetFullPathNameT("GetFullPathNameW", name, size, buffer, filePart);
}

}  // extern "C"
